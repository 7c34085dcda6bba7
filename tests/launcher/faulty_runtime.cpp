// A runtime library that fails on purpose, for the start-up program's
// failure paths: FAULTY_RUNTIME_MODE selects the failure.
//   refuse-load       DllMain refuses, so LoadLibraryW fails
//   fault-in-initsfx  InitSFX raises an access violation (outside the script guard)
//   fault-in-evalvar  EvalVar raises an access violation (inside the wizard call)
// Every other operation does nothing and answers 0.
#include <windows.h>

#include <stdint.h>
#include <string.h>

namespace {

bool ModeIs(const char *mode) {
    char value[64];
    DWORD length = GetEnvironmentVariableA("FAULTY_RUNTIME_MODE", value, sizeof value);
    return length > 0 && length < sizeof value && strcmp(value, mode) == 0;
}

void Fault() {
    volatile uintptr_t nowhere = 0;
    *reinterpret_cast<volatile int *>(nowhere) = 1;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *) {
    return !(reason == DLL_PROCESS_ATTACH && ModeIs("refuse-load"));
}

extern "C" int WINAPI InitSFX(HINSTANCE) {
    if (ModeIs("fault-in-initsfx")) {
        Fault();
    }
    return 0;
}

extern "C" int WINAPI SetVar(const wchar_t *, const wchar_t *) {
    return 0;
}

extern "C" const wchar_t *WINAPI EvalVar(const wchar_t *) {
    if (ModeIs("fault-in-evalvar")) {
        Fault();
    }
    return L"0";
}

extern "C" int WINAPI EvalVarBuf(const wchar_t *, wchar_t *buffer, int bufferBytes) {
    if (bufferBytes >= 2) {
        buffer[0] = L'\0';
    }
    return 0;
}
