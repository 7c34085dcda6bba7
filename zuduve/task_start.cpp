/*
 * Turns a package task into a launch request and hands it to the shell, to a new process or to the
 * hook. StartPackageTask makes the destination absolute, joins the task path to it, and compares
 * the two as text before it looks at the disk. The result starts out as a system error, so each
 * exit sets only what differs from that. Launch errors travel as plain codes in which 0 means
 * started.
 */
#include "zuduve/task_start.h"

#include <shellapi.h>

#include <vector>

#include "zuduve/system_library.h"

// Consulted only after the path and kind checks, so a replacement sees the same finished request
// that the system would get.
DWORD (*taskLaunchHook)(const TaskLaunch &launch) = nullptr;

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// A drive's root keeps its separator: "C:" alone is the drive's current folder.
std::wstring WithoutTrailingSeparators(std::wstring path) {
    // "C:\out\\" becomes "C:\out", while "C:\" stays whole because a colon stands before its last
    // separator.
    while (path.size() > 1 && IsSeparator(path.back()) && path[path.size() - 2] != L':') {
        path.pop_back();
    }
    return path;
}

// Makes the path absolute and folds dot segments, so "C:\out\a\..\b" becomes "C:\out\b".
// LiesWithin compares text only and depends on this. An empty result means failure.
std::wstring FullPath(const std::wstring &path) {
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return L"";
    }
    std::vector<wchar_t> buffer(needed + 1);
    DWORD length = GetFullPathNameW(path.c_str(), needed + 1, buffer.data(), nullptr);
    // On success the length leaves out the terminator, whereas a buffer that is too small yields
    // the larger size needed.
    if (length == 0 || length > needed) {
        return L"";
    }
    return WithoutTrailingSeparators(std::wstring(buffer.data(), length));
}

// The destination itself, or a path below it.
bool LiesWithin(const std::wstring &path, const std::wstring &folder) {
    if (path.size() < folder.size() ||
        CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                             static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL) {
        return false;
    }
    // An equal prefix is not enough: "C:\outer" begins with "C:\out", but its next character is no
    // separator. A root such as "C:\" already ends in one, so nothing more is checked there.
    return path.size() == folder.size() || IsSeparator(folder.back()) ||
           IsSeparator(path[folder.size()]);
}

DWORD ShellOpen(const TaskLaunch &launch) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // The package ends soon after: the shell must finish its part first.
    // Failures are reported by the package's own box, in its language.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = launch.file.c_str();
    info.lpDirectory = launch.directory.c_str();
    info.nShow = SW_SHOWNORMAL;
    // The shell is bound when a task first needs it: a run without tasks
    // never loads it.
    using ShellExecuteExProc = BOOL(WINAPI *)(SHELLEXECUTEINFOW *);
    static const ShellExecuteExProc shellExecute =
        SystemLibraryFunction<ShellExecuteExProc>(L"shell32.dll", "ShellExecuteExW");
    if (!shellExecute) {
        return ERROR_MOD_NOT_FOUND;
    }
    if (shellExecute(&info)) {
        return 0;
    }
    DWORD error = GetLastError();
    // A failure must never come back as 0, which the caller reads as started.
    return error ? error : ERROR_NO_ASSOCIATION;
}

DWORD StartProgram(const TaskLaunch &launch) {
    // CreateProcessW may write into the command line, so it gets a writable, terminated copy.
    std::vector<wchar_t> line(launch.commandLine.begin(), launch.commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The full path, never a search; no handles inherited; a program that
    // asks for elevation fails here (740) instead of prompting.
    if (!CreateProcessW(launch.file.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        launch.directory.c_str(), &startup, &process)) {
        DWORD error = GetLastError();
        return error ? error : ERROR_GEN_FAILURE;
    }
    // Closing the handles does not end the program; it only gives up our references to it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

}  // namespace

TaskResult StartPackageTask(const PackageTask &task, const std::wstring &destination,
                            const std::wstring &arguments) {
    TaskResult result;
    result.target = task.path;
    const std::wstring folder = FullPath(destination);
    // The empty check also protects the folder.back() call below.
    if (folder.empty() || !IsTaskPathInside(task.path)) {
        result.outcome = TaskOutcome::kOutside;
        return result;
    }
    // A root folder already ends in a separator; "C:\out" still needs one.
    const std::wstring separator = IsSeparator(folder.back()) ? L"" : L"\\";
    const std::wstring target = FullPath(folder + separator + task.path);
    if (target.empty() || !LiesWithin(target, folder)) {
        result.outcome = TaskOutcome::kOutside;
        return result;
    }
    result.target = target;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool isFolder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    // Only open-folder accepts a folder; the other actions need a file, so a folder in its place
    // counts as missing.
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        isFolder != (task.action == PackageTask::kOpenFolder)) {
        result.outcome = TaskOutcome::kMissing;
        return result;
    }
    TaskLaunch launch;
    launch.shell = task.action != PackageTask::kRun;
    launch.file = target;
    launch.directory = folder;
    if (!launch.shell) {
        // The quotes keep a path with spaces as one argument: "C:\out\a b.exe" /s.
        launch.commandLine = L"\"" + target + L"\"";
        if (!arguments.empty()) {
            launch.commandLine += L" " + arguments;
        }
    }
    DWORD error = taskLaunchHook ? taskLaunchHook(launch)
                  : launch.shell ? ShellOpen(launch)
                                 : StartProgram(launch);
    if (error) {
        result.systemError = error;
        return result;
    }
    result.outcome = TaskOutcome::kStarted;
    return result;
}
