# Fails unless the stub is a PE32 GUI program that imports system libraries
# only and has nothing behind its last section.
#   cmake -DFILE=<exe> -DOBJDUMP=<objdump> -P check_stub_image.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${FILE}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump failed on ${FILE}")
endif()
if(NOT dump MATCHES "Magic[ \t]+010b")
  message(FATAL_ERROR "not a PE32 image")
endif()
if(NOT dump MATCHES "Subsystem[ \t]+00000002")
  message(FATAL_ERROR "not a GUI program")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(system_libraries comctl32.dll kernel32.dll msvcrt.dll ole32.dll user32.dll advapi32.dll
    shell32.dll gdi32.dll oleaut32.dll)
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" name)
  list(FIND system_libraries "${name}" known)
  if(known EQUAL -1)
    message(FATAL_ERROR "imports ${name}, which is not a system library")
  endif()
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -DFILE=${FILE} -DNAME=stub
  -P "${CMAKE_CURRENT_LIST_DIR}/../../resources/print_image_end.cmake"
  RESULT_VARIABLE overlay)
if(overlay)
  message(FATAL_ERROR "the stub holds bytes behind its image")
endif()
