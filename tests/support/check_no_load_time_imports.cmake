# Fails when a program or library imports, at load time, a system library
# that a run must not load before it needs it; such libraries are bound on
# first use.
#   KIND=ui:    user32, gdi32, ole32. A run that shows nothing must not load
#               them (under Wine they start the font subsystem); the program
#               and the runtime library bind them through their lazy import
#               tables (base/lazy_import.h).
#   KIND=pages: what only pages need (common controls, rich text, pictures,
#               common dialogs, the shell's user interface): a run without
#               pages must not load them.
#   cmake -DFILE=<exe or dll> -DOBJDUMP=<objdump> -DKIND=ui|pages -P check_no_load_time_imports.cmake
if(KIND STREQUAL "ui")
  set(refused user32.dll gdi32.dll ole32.dll)
  set(advice "list the functions it calls in its lazy import table")
elseif(KIND STREQUAL "pages")
  set(refused comctl32.dll riched20.dll riched32.dll msftedit.dll windowscodecs.dll gdiplus.dll
      msimg32.dll comdlg32.dll shell32.dll shlwapi.dll)
  set(advice "only pages need it: bind it on first use")
else()
  message(FATAL_ERROR "KIND must be ui or pages, not '${KIND}'")
endif()
execute_process(COMMAND "${OBJDUMP}" -p "${FILE}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump failed on ${FILE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" name)
  list(FIND refused "${name}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "${FILE} imports ${name}; ${advice}")
  endif()
endforeach()
