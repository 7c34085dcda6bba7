#include "double_client.h"

#include <shellapi.h>

namespace {

std::wstring Environment(const wchar_t *name) {
    wchar_t value[4096] = L"";
    DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

std::wstring TempFolder() {
    wchar_t folder[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, folder);
    return folder;
}

}  // namespace

std::wstring RuntimeDoubleFolder() {
    std::wstring folder = Environment(L"RUNTIME_DOUBLE_DIR");
    if (!folder.empty() && folder.back() != L'\\') {
        folder += L'\\';
    }
    return folder;
}

std::wstring ReadUtf8File(const std::wstring &path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::wstring();
    }
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    CloseHandle(file);
    if (bytes.empty()) {
        return std::wstring();
    }
    int units =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(units, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], units);
    return text;
}

void WriteUtf8File(const std::wstring &path, const std::wstring &text) {
    std::string bytes;
    if (!text.empty()) {
        int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
        bytes.resize(size);
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size,
                            nullptr, nullptr);
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

void RemoveTree(const std::wstring &folder) {
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'\\') {
        base += L'\\';
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((base + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            std::wstring path = base + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(base.c_str());
}

namespace {

// The scratch root goes when the test program ends, leaving the temporary
// folder as it was found. A program killed by its timeout leaves it behind;
// its next run empties each folder it uses again.
struct ScratchRoot {
    std::wstring path;

    ~ScratchRoot() {
        if (path.empty()) {
            return;
        }
        // The code under test may have made a scratch folder the current
        // directory, and a current directory cannot be removed.
        SetCurrentDirectoryW(TempFolder().c_str());
        RemoveTree(path);
    }
};

ScratchRoot scratchRoot;

}  // namespace

std::wstring ScratchFolder(const std::wstring &name) {
    // One root per test program, so that programs run side by side.
    wchar_t program[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring programName = program;
    programName = programName.substr(programName.rfind(L'\\') + 1);
    std::wstring folder = TempFolder() + programName + L"-scratch\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    scratchRoot.path = folder;
    folder += name + L"\\";
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void StartRuntimeDouble(const std::wstring &script, const std::wstring &documents) {
    static HMODULE library = LoadLibraryW((RuntimeDoubleFolder() + L"ZUDuve.dll").c_str());
    std::wstring folder = ScratchFolder(L"double");
    std::wstring scriptPath = folder + L"script.txt";
    std::wstring logPath = folder + L"log.txt";
    WriteUtf8File(scriptPath, script);
    SetEnvironmentVariableW(L"RUNTIME_DOUBLE_SCRIPT", scriptPath.c_str());
    SetEnvironmentVariableW(L"RUNTIME_DOUBLE_LOG", logPath.c_str());
    SetEnvironmentVariableW(L"RUNTIME_DOUBLE_MYDOCDIR",
                            documents.empty() ? nullptr : documents.c_str());
    typedef void(WINAPI * ResetProc)();
    ResetProc reset = library ? reinterpret_cast<ResetProc>(reinterpret_cast<void *>(
                                    GetProcAddress(library, "ResetRuntimeDouble")))
                              : nullptr;
    if (reset) {
        reset();
    }
}

std::vector<std::wstring> RuntimeDoubleLog() {
    wchar_t path[MAX_PATH] = L"";
    GetEnvironmentVariableW(L"RUNTIME_DOUBLE_LOG", path, MAX_PATH);
    std::wstring text = ReadUtf8File(path);
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::wstring> RuntimeDoubleLogLines(const std::wstring &prefix) {
    std::vector<std::wstring> matching;
    for (const std::wstring &line : RuntimeDoubleLog()) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            matching.push_back(line);
        }
    }
    return matching;
}

std::wstring LastSetVar(const std::wstring &name) {
    std::wstring prefix = L"SetVar " + name + L"=";
    std::wstring value = L"<unset>";
    for (const std::wstring &line : RuntimeDoubleLog()) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            value = line.substr(prefix.size());
        }
    }
    return value;
}
