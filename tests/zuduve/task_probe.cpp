// A program for run tasks: writes the command line it was given and the
// folder it started in (UTF-16, one a line) into the file named by its
// first argument.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) {
        return 2;
    }
    wchar_t folder[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring text = std::wstring(GetCommandLineW()) + L"\n" + std::wstring(folder, length);
    HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written,
              nullptr);
    CloseHandle(file);
    return 0;
}
