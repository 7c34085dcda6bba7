// qktasks.dat: the final page's tasks, in page order (at most two). One
// task a line:
//
//   task CAPTION STATE ACTION PATH [ARGUMENTS]
//
//   CAPTION    a text key (#Word) or literal text
//   STATE      checked | unchecked: the box's state when the page opens
//   ACTION     open-folder  the folder PATH in the shell's file browser
//              open-file    the file PATH with its associated program
//              run          the program PATH, with ARGUMENTS (references
//                           and keys expanded when it starts), from the
//                           destination folder
//   PATH       below the destination folder ("" or "." is the folder
//              itself, for open-folder); it never leaves it
//
// A missing file means the package has no tasks of its own: the program's
// values stand. A file without lines hides both boxes.
#pragma once

#include <string>
#include <vector>

#include "zuduve/data_lines.h"

constexpr size_t kMaxPackageTasks = 2;

struct PackageTask {
    enum Action { kOpenFolder, kOpenFile, kRun };
    std::wstring caption;
    bool checked = false;
    Action action = kOpenFolder;
    std::wstring path;  // as written, below the destination
    std::wstring arguments;
    int line = 0;
};

bool ParsePackageTasks(const std::string &utf8, std::vector<PackageTask> *tasks, DataError *error);

// True for a path that stays inside the folder it is taken against: no
// ".." part, not absolute, no drive, stream or device (the rule archive
// entries follow). "" and "." are the folder itself.
bool IsTaskPathInside(const std::wstring &path);

// The word the file uses for the action: "open-folder", "open-file", "run".
const wchar_t *TaskActionWord(PackageTask::Action action);
