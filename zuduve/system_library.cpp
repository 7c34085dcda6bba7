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
    // Its own imports from the system folder too, not from the staging
    // folder that the default search puts first. Systems without the flag
    // answer ERROR_INVALID_PARAMETER; they add no staging folder either.
    HMODULE library = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
        library = LoadLibraryW(path);
    }
    return library;
}

void EnsureCommonControls() {
    static const bool bound = [] {
        // By bare name: only then does the manifest's side-by-side version
        // apply. The search stays in the system folder; systems without the
        // search flag answer ERROR_INVALID_PARAMETER and search as they did
        // for the program's own imports.
        HMODULE library = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (library == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
            library = LoadLibraryW(L"comctl32.dll");
        }
        typedef void(WINAPI * InitCommonControlsProc)();
        InitCommonControlsProc init =
            library != nullptr ? reinterpret_cast<InitCommonControlsProc>(reinterpret_cast<void *>(
                                     GetProcAddress(library, "InitCommonControls")))
                               : nullptr;
        if (init != nullptr) {
            init();
        }
        return init != nullptr;
    }();
    (void)bound;
}

FARPROC SystemLibraryProc(const wchar_t *library, const char *procedure) {
    HMODULE module = LoadSystemLibrary(library);
    return module != nullptr ? GetProcAddress(module, procedure) : nullptr;
}
