#include "zuduve/system_library.h"

HMODULE LoadSystemLibrary(const wchar_t *name) {
    // By full name every time, not GetModuleHandle: a bare name could find a
    // copy that something else loaded from elsewhere.
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    const size_t nameLength = lstrlenW(name);
    if (length == 0 || length + 1 + nameLength + 1 > MAX_PATH) {
        return nullptr;
    }
    path[length] = L'\\';
    lstrcpyW(path + length + 1, name);
    return LoadLibraryW(path);
}

FARPROC SystemLibraryProc(const wchar_t *library, const char *procedure) {
    HMODULE module = LoadSystemLibrary(library);
    return module != nullptr ? GetProcAddress(module, procedure) : nullptr;
}
