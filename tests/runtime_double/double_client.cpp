#include "double_client.h"

#include <shellapi.h>

#include "tests/support/environment.h"

namespace {

std::wstring TemporaryFolder() {
    wchar_t folder[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, folder);
    return folder;
}

}  // namespace

std::wstring RuntimeDoubleFolder() {
    return EnvironmentFolder(L"RUNTIME_DOUBLE_DIR");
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
        SetCurrentDirectoryW(TemporaryFolder().c_str());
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
    std::wstring folder = TemporaryFolder() + programName + L"-scratch\\";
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
