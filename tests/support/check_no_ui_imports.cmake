# Fails when a program or library imports user32, gdi32 or ole32 at load
# time: a run that shows nothing must not load them (under Wine they start
# the font subsystem), so they are bound on first use (base/lazy_import.h).
#   cmake -DFILE=<exe or dll> -DOBJDUMP=<objdump> -P check_no_ui_imports.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${FILE}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump failed on ${FILE}")
endif()
set(ui_libraries user32.dll gdi32.dll ole32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" name)
  list(FIND ui_libraries "${name}" ui)
  if(NOT ui EQUAL -1)
    message(FATAL_ERROR "${FILE} imports ${name}; list the functions it calls in its lazy import table")
  endif()
endforeach()
