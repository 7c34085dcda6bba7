/*
 * Reads qktasks.dat into a list of tasks and holds the rule for paths that may appear in it.
 * ParsePackageTasks checks a line from left to right and stops at the first problem, which Fail
 * records with its line number; tasks from earlier lines stay in the list. The table of action
 * words serves both directions, parsing here and TaskActionWord.
 */
#include "zuduve/package_tasks.h"

#include "format/entry_name_rule.h"
#include "zuduve/text_utf.h"

namespace {

struct ActionWord {
    const wchar_t *word;
    PackageTask::Action action;
};

constexpr ActionWord kActionWords[] = {
    {L"open-folder", PackageTask::kOpenFolder},
    {L"open-file", PackageTask::kOpenFile},
    {L"run", PackageTask::kRun},
};

bool Fail(DataError *error, int line, const std::wstring &problem) {
    error->line = line;
    error->problem = problem;
    return false;
}

// Compares spellings only; a longer form such as ".\." is not taken for the folder.
bool IsFolderItself(const std::wstring &path) {
    return path.empty() || path == L"." || path == L".\\" || path == L"./";
}

}  // namespace

const wchar_t *TaskActionWord(PackageTask::Action action) {
    for (const ActionWord &entry : kActionWords) {
        if (entry.action == action) {
            return entry.word;
        }
    }
    return L"?";
}

bool IsTaskPathInside(const std::wstring &path) {
    if (IsFolderItself(path)) {
        return true;
    }
    // IsUnsafeEntryName gets a C string, which ends at the first null. Without the search, a path
    // with a null inside would be judged by its beginning alone.
    return path.find(L'\0') == std::wstring::npos && !IsUnsafeEntryName(path.c_str());
}

bool ParsePackageTasks(const std::string &utf8, std::vector<PackageTask> *tasks, DataError *error) {
    tasks->clear();
    std::vector<DataLine> lines;
    error->file = L"qktasks.dat";
    if (!SplitDataLines(utf8, &lines, error)) {
        return false;
    }
    for (const DataLine &line : lines) {
        const std::vector<DataWord> &words = line.words;
        if (AsciiLower(words[0].text) != L"task") {
            return Fail(error, line.number,
                        L"unknown statement \"" + words[0].text + L"\"; a line starts with task");
        }
        // Tested before the rest of the line, so a third task is refused for its number even when
        // its other words are wrong too.
        if (tasks->size() == kMaxPackageTasks) {
            return Fail(error, line.number, L"the final page has room for two tasks only");
        }
        // Five words without arguments, six with them: task Start checked run app.exe "/x" has
        // six.
        if (words.size() < 5 || words.size() > 6) {
            return Fail(error, line.number,
                        L"a task is: task CAPTION checked|unchecked ACTION PATH [ARGUMENTS]");
        }
        PackageTask task;
        task.line = line.number;
        task.caption = words[1].text;
        if (task.caption.empty()) {
            return Fail(error, line.number, L"the caption is empty");
        }
        const std::wstring state = AsciiLower(words[2].text);
        if (state != L"checked" && state != L"unchecked") {
            return Fail(error, line.number,
                        L"the state is checked or unchecked, not \"" + words[2].text + L"\"");
        }
        task.checked = state == L"checked";
        const std::wstring action = AsciiLower(words[3].text);
        bool known = false;
        for (const ActionWord &entry : kActionWords) {
            if (action == entry.word) {
                task.action = entry.action;
                known = true;
            }
        }
        if (!known) {
            return Fail(error, line.number,
                        L"unknown action \"" + words[3].text +
                            L"\"; an action is open-folder, open-file or run");
        }
        task.path = words[4].text;
        if (!IsTaskPathInside(task.path)) {
            return Fail(error, line.number,
                        L"the path \"" + task.path + L"\" leaves the destination folder");
        }
        // The empty path and "." pass the check above, so they are refused here for the two
        // actions that need a file.
        if (task.action != PackageTask::kOpenFolder && IsFolderItself(task.path)) {
            return Fail(error, line.number, L"this action needs the path of a file");
        }
        if (words.size() == 6) {
            if (task.action != PackageTask::kRun) {
                return Fail(error, line.number, L"only a run task takes arguments");
            }
            task.arguments = words[5].text;
        }
        tasks->push_back(task);
    }
    return true;
}
