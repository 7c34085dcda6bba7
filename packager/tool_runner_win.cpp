/*
 * Runs a program through CreateProcessW with its output caught in a pipe, and makes and deletes
 * scratch folders. The argument vector is joined into one quoted command line, since Windows
 * passes a single string. The pipe is drained before the process is waited for, so a talkative
 * child cannot block on a full pipe. Text is converted from UTF-8 on the way in, and system errors
 * come back as message text.
 */
#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "packager/host_files.h"
#include "packager/text_utf.h"
#include "packager/pack_error.h"
#include "packager/tool_runner.h"

namespace qkpack {

namespace {

// Copying unit by unit keeps surrogate pairs intact because wchar_t has 16 bits on Windows.
std::wstring Wide(const std::string &utf8) {
    std::u16string units;
    Utf8ToUtf16(utf8, &units);
    return std::wstring(units.begin(), units.end());
}

// One argument as the C runtime's parser reads it back: quotes around
// anything with blanks or quotes, backslashes doubled only before a quote.
void AppendQuoted(std::wstring &line, const std::wstring &arg) {
    // An empty argument must go on to the quoting below, or it would vanish from the command line;
    // it becomes "".
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // The run of backslashes is doubled and one more escapes the quote: one backslash
            // before a quote becomes three.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    // The closing quote follows, so trailing backslashes are doubled too; otherwise the last one
    // would escape it and join the next argument on.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::string SystemMessage(DWORD code) {
    wchar_t *text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message =
        text != nullptr ? PathText(std::filesystem::path(text)) : "error " + std::to_string(code);
    LocalFree(text);
    // System messages end in a line break, which would split the caller's error line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

ToolResult RunTool(const std::vector<std::string> &argv, const std::string &workingFolder) {
    ToolResult result;
    std::wstring line;
    for (const std::string &arg : argv) {
        if (!line.empty()) {
            line += L' ';
        }
        AppendQuoted(line, Wide(arg));
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        result.output = SystemMessage(GetLastError());
        return result;
    }
    // The pipe was created with both ends inheritable; the child needs just the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process = {};
    const std::wstring folder = Wide(workingFolder);
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       workingFolder.empty() ? nullptr : folder.c_str(), &startup, &process);
    // Taken before the CloseHandle calls, which may overwrite the thread's last error.
    const DWORD startError = GetLastError();
    // While this process held a write end, ReadFile would wait forever after the child had
    // finished.
    CloseHandle(writeEnd);
    if (input != INVALID_HANDLE_VALUE) {
        CloseHandle(input);
    }
    if (!started) {
        CloseHandle(readEnd);
        result.output = argv[0] + ": " + SystemMessage(startError);
        return result;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        result.output.append(buffer, got);
    }
    CloseHandle(readEnd);
    // The output can end before the process does, and an exit code asked for too early would read
    // as STILL_ACTIVE.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) {
        result.exitCode = static_cast<int>(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

TempFolder::TempFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
        throw PackError("cannot find the temporary folder: " + error.message());
    }
    const unsigned long id = ProcessNumber();
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path candidate = base / ("qkpack-" + std::to_string(id) + "-" +
                                                        std::to_string(GetTickCount() + attempt));
        // Creation fails on an existing name, so success means that this object made the folder
        // its destructor will delete. A taken name moves on to the next attempt; other errors end
        // the search.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = PathText(candidate);
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            throw PackError("cannot create a temporary folder: " + SystemMessage(GetLastError()));
        }
    }
    throw PackError("cannot create a temporary folder in " + PathText(base));
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FilePath(path_), ignored);
}

}  // namespace qkpack
