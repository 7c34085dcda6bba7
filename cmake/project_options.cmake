# Compiler settings shared by the project's own targets.

set(PROJECT_WARNINGS -Wall -Wextra -Werror)

# The start-up program is downloaded with every package: small, no C++
# exceptions or RTTI, no debug data, nothing but system DLLs imported.
# No -fdata-sections: MinGW's GCC then puts zero-initialised objects into
# .data$ sections, and the fixed buffers would take space in the file.
# PROGRAM_SIZE_OPTIONS: -Oz (smaller than -Os; the hot loops are the SDK's
# decoders, built apart at -O2) and a 4-byte stack alignment, which is all
# that 32-bit Windows guarantees anyway: without it every function that calls
# another keeps the stack 16-byte aligned at a cost in code. No inlining of
# functions called once, nor of their parts: with the whole program in view
# that makes the code about 540 bytes larger.
set(PROGRAM_SIZE_OPTIONS -Oz -mpreferred-stack-boundary=2 -fno-inline-functions-called-once
  -fno-partial-inlining)
# The program's code is optimised once more as a whole when the stub links:
# functions only the program calls take their arguments in registers, and
# code that reaches no entry point goes. Each function keeps the level it
# was compiled at (the decoders stay at -O2). -fno-builtin keeps every call
# into the C library in the symbol table that the linker reads before the
# whole-program pass: ld 2.40 crashes when that pass is the first to need a
# C-library import (memcpy, wcslen) in a program without start-up files.
set(PROGRAM_LTO_OPTIONS -flto -fno-builtin)
function(program_options target)
  target_compile_options(${target} PRIVATE ${PROJECT_WARNINGS} ${PROGRAM_SIZE_OPTIONS} ${PROGRAM_LTO_OPTIONS}
    -ffunction-sections -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-ident
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
endfunction()

function(program_link_options target)
  # No link time stamp: the same sources give the same stub.
  # The section layout (cmake/program_sections.ld) saves the file padding of
  # two sections.
  set(sections "${PROJECT_SOURCE_DIR}/cmake/program_sections.ld")
  target_link_options(${target} PRIVATE ${PROGRAM_SIZE_OPTIONS} ${PROGRAM_LTO_OPTIONS} -flto-partition=one
    -mwindows -s -Wl,--no-insert-timestamp -Wl,--gc-sections -Wl,--large-address-aware -nostartfiles -Wl,-e,_PackageEntry@0
    "-Wl,-T,${sections}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${sections}")
endfunction()

# Windows code other than the start-up program (runtime library, tests).
function(windows_options target)
  target_compile_options(${target} PRIVATE ${PROJECT_WARNINGS})
  target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
endfunction()

function(host_options target)
  target_compile_options(${target} PRIVATE ${PROJECT_WARNINGS})
endfunction()

if(WIN32)
  set(WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
  set(WINE_RUN "${CMAKE_BINARY_DIR}/wine-run.sh")
  configure_file("${CMAKE_SOURCE_DIR}/tests/wine/wine-run.sh.in" "${WINE_RUN}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${WINE_RUN}")

  # A Windows test executable run by CTest under Wine. Every test has a
  # timeout, so that a box nobody answers fails the run instead of hanging it.
  # DRIVES_WINDOWS: the test reads windows off the shared display (the UI
  # driver tells message-box icons by their pixels), so no two such tests
  # run at once.
  function(add_wine_test name target)
    cmake_parse_arguments(ARG "DRIVES_WINDOWS" "TIMEOUT" "ARGS" ${ARGN})
    if(NOT ARG_TIMEOUT)
      set(ARG_TIMEOUT 120)
    endif()
    add_test(NAME ${name} COMMAND ${target} ${ARG_ARGS})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    if(ARG_DRIVES_WINDOWS)
      set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK shared_display)
    endif()
  endfunction()

  # Converts a path of this machine to the name a Windows program sees under
  # Wine (the Z: drive maps the root folder).
  function(to_wine_path out path)
    string(REPLACE "/" "\\" converted "Z:${path}")
    set(${out} "${converted}" PARENT_SCOPE)
  endfunction()
endif()

# add_gtest_suites(<prefix> <target> SUITES <suite>... [ARGS <arg>...]
#                  [TIMEOUT <seconds>] [DRIVES_WINDOWS])
# Registers a GoogleTest executable with CTest in parts: <prefix>_<suite> for
# each named suite (the suite's exact name, its typed and parameterised forms
# included), and <prefix>_others for every test of the executable that no
# named suite takes, so that a suite missing from the list still runs. The
# names of the entries are left in <prefix>_TESTS for further properties.
function(add_gtest_suites prefix target)
  cmake_parse_arguments(ARG "DRIVES_WINDOWS" "TIMEOUT" "SUITES;ARGS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(pass_on TIMEOUT ${ARG_TIMEOUT})
  if(ARG_DRIVES_WINDOWS)
    list(APPEND pass_on DRIVES_WINDOWS)
  endif()
  set(names "")
  set(taken "")
  foreach(suite ${ARG_SUITES})
    set(patterns "${suite}.*:${suite}/*:*/${suite}.*")
    string(APPEND taken ":${patterns}")
    list(APPEND names ${prefix}_${suite})
    _add_program_test(${prefix}_${suite} ${target} ${pass_on}
      ARGS "--gtest_filter=${patterns}" ${ARG_ARGS})
  endforeach()
  string(SUBSTRING "${taken}" 1 -1 taken)
  list(APPEND names ${prefix}_others)
  _add_program_test(${prefix}_others ${target} ${pass_on} ARGS "--gtest_filter=-${taken}" ${ARG_ARGS})
  set(${prefix}_TESTS ${names} PARENT_SCOPE)
endfunction()

function(_add_program_test name target)
  cmake_parse_arguments(ARG "DRIVES_WINDOWS" "TIMEOUT" "ARGS" ${ARGN})
  if(WIN32)
    set(drives "")
    if(ARG_DRIVES_WINDOWS)
      set(drives DRIVES_WINDOWS)
    endif()
    add_wine_test(${name} ${target} TIMEOUT ${ARG_TIMEOUT} ${drives} ARGS ${ARG_ARGS})
  else()
    add_test(NAME ${name} COMMAND ${target} ${ARG_ARGS})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()
