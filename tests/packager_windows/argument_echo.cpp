// Writes its working folder and each argument it was given, one a line in
// brackets, as UTF-8; exits with the number of arguments.
#include <windows.h>

#include <string>

namespace {

void WriteLine(const wchar_t *text) {
    char bytes[4096];
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
    std::string line = "[" + std::string(bytes, size > 0 ? size - 1 : 0) + "]\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    WriteLine(folder);
    for (int i = 1; i < argc; ++i) {
        WriteLine(argv[i]);
    }
    return argc - 1;
}
