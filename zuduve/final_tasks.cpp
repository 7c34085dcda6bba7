/*
 * Takes the package's tasks through a run, with or without the final page. With the page,
 * ShowPageWithTasks fills the box variables, runs the page and reads the ticks back from the same
 * variables; in a silent run NoteVariableSet starts the tasks asked for. Both ways meet in
 * CarryOut, which starts one task, logs the outcome and reports a failure. TakeOnceStep guards the
 * filling of the boxes and the unattended tasks, but not the ticked ones, which are carried out
 * after every final page that ends with kButtonNext.
 */
#include "zuduve/final_tasks.h"

#include <windows.h>

#include <string>
#include <vector>

#include "zuduve/page_window.h"
#include "zuduve/run_log.h"
#include "zuduve/runtime_state.h"
#include "zuduve/task_start.h"
#include "zuduve/text_utf.h"

namespace {

// An ordinal comparison that ignores case, so the user's locale has no influence. A null dialog
// name equals nothing.
bool SameName(const wchar_t *a, const wchar_t *b) {
    return a && CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// Index 0 with part V gives "QKRUNTASK1V". The number is a single character, so the scheme holds
// for indexes 0 to 8.
std::wstring TaskVariable(size_t index, wchar_t part) {
    std::wstring name = L"QKRUNTASK";
    name += static_cast<wchar_t>(L'1' + index);
    name += part;
    return name;
}

// "#Word..." reads the package's texts; anything else shows as written.
bool IsTextKeyCaption(const std::wstring &caption) {
    return caption.size() > 1 && caption[0] == L'#' &&
           ((caption[1] >= L'A' && caption[1] <= L'Z') ||
            (caption[1] >= L'a' && caption[1] <= L'z'));
}

std::wstring ShownCaption(const PackageTask &task) {
    return IsTextKeyCaption(task.caption) ? ExpandExpression(task.caption) : task.caption;
}

// A library text in the package's language; the English one when the
// package's texts lack the key.
std::wstring PackageText(const std::wstring &key, const wchar_t *english) {
    std::wstring text = ExpandExpression(L"#" + key);
    return text == L"#" + key ? std::wstring(english) : text;
}

std::wstring SystemErrorText(DWORD error) {
    wchar_t *message = nullptr;
    // Windows allocates the buffer, which is why the pointer's address is passed as the text and
    // LocalFree has to follow. Inserts are ignored because system messages may contain markers
    // such as %1 and no arguments are given for them.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&message), 0, nullptr);
    std::wstring text = length && message ? std::wstring(message, length) : std::wstring();
    if (message) {
        LocalFree(message);
    }
    // System messages usually end in a line break, which would separate the code from its message.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    const std::wstring code = L"(" + PackageText(L"TaskErrorCode", L"system error") + L" " +
                              DecimalText(static_cast<long long>(error)) + L")";
    return text.empty() ? code : text + L" " + code;
}

std::wstring ReasonText(const TaskResult &result) {
    switch (result.outcome) {
        case TaskOutcome::kOutside:
            return PackageText(L"TaskOutside",
                               L"Its path leaves the destination folder, so nothing was started.");
        case TaskOutcome::kMissing:
            return PackageText(L"TaskMissing", L"It is not in the destination folder.");
        // Every other outcome is explained by its system error, so a new outcome needs either that
        // value or a case of its own.
        default:
            return SystemErrorText(result.systemError);
    }
}

std::wstring LogPrefix(size_t index, const PackageTask &task) {
    return L"task " + DecimalText(static_cast<long long>(index + 1)) + L" (" + ShownCaption(task) +
           L"): ";
}

void CarryOut(size_t index, const PackageTask &task, bool silent) {
    // Expanded only now, so a destination the user changed on an earlier page counts.
    const std::wstring destination = ExpandExpression(L"%DESTPATH%");
    const std::wstring arguments = ExpandExpression(task.arguments);
    const TaskResult result = StartPackageTask(task, destination, arguments);
    const std::wstring what = std::wstring(TaskActionWord(task.action)) + L" " + result.target;
    if (result.outcome == TaskOutcome::kStarted) {
        WriteRunLog(LogPrefix(index, task) + what + (arguments.empty() ? L"" : L" " + arguments) +
                    L": started");
        return;
    }
    const std::wstring reason = ReasonText(result);
    WriteRunLog(LogPrefix(index, task) + what + L": failed: " + reason);
    // The log line is already written, so a silent run still records the failure.
    if (silent) {
        return;
    }
    const std::wstring text =
        PackageText(L"TaskFailed", L"This task of the final page could not be carried out:") +
        L"\n\n" + ShownCaption(task) + L"\n" + result.target + L"\n\n" + reason;
    std::wstring title = ExpandExpression(L"%APPTITLE%");
    // A title that is not set comes back as the reference itself, which must not appear in the
    // caption.
    if (title == L"%APPTITLE%") {
        title = L"Setup";
    }
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_ICONWARNING | MB_OK | MB_SETFOREGROUND);
}

bool IsTicked(size_t index) {
    std::wstring state;
    return GetVariable(TaskVariable(index, L'S'), &state) && state == L"1";
}

void CarryOutUnattendedTasks() {
    std::vector<PackageTask> tasks;
    // The tasks are copied first, so a call that finds none does not use up the one-time step.
    if (!CopyPackageTasks(&tasks) || !TakeOnceStep(OnceStep::kUnattendedTasks)) {
        return;
    }
    const std::vector<int> asked = UnattendedTaskNumbers();
    // This pass only logs the tasks that were not asked for. With three tasks and the numbers 2
    // and 1 it logs task 3; the pass below then carries out 2 before 1.
    for (size_t i = 0; i < tasks.size(); ++i) {
        bool wanted = false;
        for (int number : asked) {
            wanted = wanted || static_cast<size_t>(number) == i + 1;
        }
        if (!wanted) {
            WriteRunLog(LogPrefix(i, tasks[i]) + L"not asked for (/TASKS=)");
        }
    }
    // In the order the command line gives.
    for (int number : asked) {
        // Number 0 turns into the largest size_t and fails the range test, like a number beyond
        // the last task.
        const size_t i = static_cast<size_t>(number - 1);
        if (i < tasks.size()) {
            CarryOut(i, tasks[i], true);
        }
    }
}

}  // namespace

void PrepareTaskBoxes() {
    std::vector<PackageTask> tasks;
    if (!CopyPackageTasks(&tasks) || !TakeOnceStep(OnceStep::kTaskBoxes)) {
        return;
    }
    // Runs over all the boxes, not just the tasks, so that values the program set are replaced
    // too. With one task, the second box gets V "0", S "0" and an empty caption.
    for (size_t i = 0; i < kMaxPackageTasks; ++i) {
        const bool present = i < tasks.size();
        SetVariable(TaskVariable(i, L'V'), present ? L"1" : L"0");
        SetVariable(TaskVariable(i, L'S'), present && tasks[i].checked ? L"1" : L"0");
        if (present) {
            // A caption that is no text key is stored as literal, so a percent sign in it is shown
            // as it stands.
            SetVariable(TaskVariable(i, L'C'), tasks[i].caption,
                        !IsTextKeyCaption(tasks[i].caption));
        } else {
            SetVariable(TaskVariable(i, L'C'), L"", true);
        }
    }
}

void CarryOutTickedTasks() {
    std::vector<PackageTask> tasks;
    if (!CopyPackageTasks(&tasks)) {
        return;
    }
    for (size_t i = 0; i < tasks.size(); ++i) {
        if (IsTicked(i)) {
            CarryOut(i, tasks[i], false);
        } else {
            WriteRunLog(LogPrefix(i, tasks[i]) + L"not ticked");
        }
    }
}

int ShowPageWithTasks(const wchar_t *dialogName, PageProcedure procedure,
                      unsigned long *exceptionCode) {
    const bool final = SameName(dialogName, kFinalDialogName);
    if (final) {
        // Must come before the page runs, since the page's boxes take their state from these
        // variables.
        PrepareTaskBoxes();
    }
    const int result = RunModalPage(dialogName, procedure, exceptionCode);
    // A page that ended in an exception starts no task, whatever its result. This reads the
    // caller's code, which ShowDialogBox sets to 0 beforehand.
    if (final && result == kButtonNext && *exceptionCode == 0) {
        CarryOutTickedTasks();
    }
    return result;
}

void NoteVariableSet(const wchar_t *name) {
    // The name must match in case here, unlike the dialog's name. The program may set this text
    // repeatedly; the one-time step inside ends the repeats.
    if (name && std::wstring(name) == L"QKDLGRICHTEXT" && ExpandExpression(L"%SILENT%") == L"1") {
        CarryOutUnattendedTasks();
    }
}
