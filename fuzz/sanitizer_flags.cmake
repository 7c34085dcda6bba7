# Flags of the fuzzing tree, for every target in it: coverage for libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, every finding fatal.
if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QK_FUZZ needs a host build with clang: "
    "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ (scripts/fuzz.sh does this)")
endif()
# The SDK reads unaligned words on x86 on purpose.
set(FUZZ_SANITIZE "-fsanitize=address,undefined -fno-sanitize=alignment -fno-sanitize-recover=all")
string(APPEND CMAKE_C_FLAGS " -g -fsanitize=fuzzer-no-link ${FUZZ_SANITIZE}")
string(APPEND CMAKE_CXX_FLAGS " -g -fsanitize=fuzzer-no-link ${FUZZ_SANITIZE}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${FUZZ_SANITIZE}")
# A 32-bit build reads packages as the program does: size_t of 32 bits, a
# 4 GiB address space. The SDK's POSIX file layer needs 64-bit offsets.
option(QK_FUZZ_32 "Build the harnesses as 32-bit x86 programs" OFF)
if(QK_FUZZ_32)
  string(APPEND CMAKE_C_FLAGS " -m32 -D_FILE_OFFSET_BITS=64")
  string(APPEND CMAKE_CXX_FLAGS " -m32 -D_FILE_OFFSET_BITS=64")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -m32")
endif()
option(QK_FUZZ_COVERAGE "Also instrument for llvm-cov source coverage reports" OFF)
if(QK_FUZZ_COVERAGE)
  string(APPEND CMAKE_C_FLAGS " -fprofile-instr-generate -fcoverage-mapping")
  string(APPEND CMAKE_CXX_FLAGS " -fprofile-instr-generate -fcoverage-mapping")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -fprofile-instr-generate")
endif()
