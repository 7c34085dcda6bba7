// Starting one task of the final page: the path resolved below the
// destination folder, then the shell (open-folder, open-file) or the
// program itself (run). Nothing waits for what was started.
#pragma once

#include <windows.h>

#include <string>

#include "zuduve/package_tasks.h"

// What the system is asked to do.
struct TaskLaunch {
    bool shell = false;        // ShellExecuteExW "open" on `file`, else CreateProcessW
    std::wstring file;         // full path
    std::wstring commandLine;  // the program's line, program quoted first (run only)
    std::wstring directory;    // working directory: the destination folder
};

// When set, tasks go here instead of to the system (tests); it returns 0
// or a system error code.
extern DWORD (*taskLaunchHook)(const TaskLaunch &launch);

enum class TaskOutcome { kStarted, kOutside, kMissing, kSystemError };

struct TaskResult {
    TaskOutcome outcome = TaskOutcome::kSystemError;
    DWORD systemError = 0;  // for kSystemError
    std::wstring target;    // the full path, or the path as written when it leaves the folder
};

// `arguments` are the run task's arguments, already expanded. A path that
// leaves `destination` (checked again here, whatever the data file said)
// or names nothing of the wanted kind starts nothing.
TaskResult StartPackageTask(const PackageTask &task, const std::wstring &destination,
                            const std::wstring &arguments);
