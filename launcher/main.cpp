#include <windows.h>

#include "launcher/run_package.h"

// The program's own entry point instead of the C runtime's start-up code:
// the program has no global constructors, thread-local data, argument
// vectors or stdio, and msvcrt.dll initialises itself when it loads, so
// what the start-up code would add is only bytes. The system enters with
// the stack aligned to 4 bytes; the attribute realigns it for the compiler.
extern "C" __attribute__((force_align_arg_pointer, noreturn)) void WINAPI PackageEntry() {
    ExitProcess(static_cast<UINT>(RunPackage(GetModuleHandleW(nullptr))));
}
