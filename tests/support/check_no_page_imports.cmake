# Fails when a program or library imports a system library that only pages
# need (common controls, rich text, pictures, common dialogs, the shell's
# user interface): a
# run without pages must not load them, so they are bound on first use.
#   cmake -DFILE=<exe or dll> -DOBJDUMP=<objdump> -P check_no_page_imports.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${FILE}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump failed on ${FILE}")
endif()
set(page_only_libraries comctl32.dll riched20.dll riched32.dll msftedit.dll windowscodecs.dll gdiplus.dll
    msimg32.dll comdlg32.dll shell32.dll shlwapi.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" name)
  list(FIND page_only_libraries "${name}" page_only)
  if(NOT page_only EQUAL -1)
    message(FATAL_ERROR "${FILE} imports ${name}, which only pages need; bind it on first use")
  endif()
endforeach()
