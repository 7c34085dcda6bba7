#include "ui_driver.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>

#include "window_record.h"

namespace {

// Exit code given to a program the driver had to stop.
constexpr DWORD kKilledExitCode = 0xC000013A;
// A single send to the program: long enough for a busy but live program.
constexpr UINT kSendTimeoutMs = 2000;
// Texts read again while a step waits: a busy window must not hold up the poll.
constexpr UINT kRereadTimeoutMs = 300;
// How long a check box may take to show the state its click asked for.
constexpr DWORD kCheckSettleMs = 3000;
// How long a window may take to get the focus back after it was made active.
constexpr DWORD kFocusSettleMs = 1000;

// A window may be shown before it has painted its icon, or be covered by
// another program's window (tests run side by side on one display). Its icon
// is read again on every poll while it is covered or unpainted, and while it
// has matched none of the system icons for less than a grace time (a read
// just after a raise may still see the window that lay on top); a step that
// found the window waits for that, within the settle time.
constexpr ULONGLONG kIconGraceMs = 300;
constexpr ULONGLONG kIconSettleMs = 3000;

struct Tracked {
    HWND handle;
    size_t record;
    bool alive;
    ULONGLONG appeared;
    ULONGLONG unknownSince;  // first uncovered read that matched no system icon, 0 none
    bool watched;            // read into samples on every poll (UiStep::Watch)
};

struct Run {
    const UiScript *script;
    const UiRunOptions *options;
    UiRunResult *result;
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    ULONGLONG deadline = 0;
    std::vector<DWORD> processIds;
    std::vector<Tracked> tracked;
};

ULONGLONG Now() {
    return GetTickCount64();
}

bool IconStillOpen(const Tracked &t, const UiWindowRecord &r) {
    ULONGLONG now = Now();
    return t.alive && r.icon == UiIconKind::Other && now - t.appeared < kIconSettleMs &&
           (r.iconCovered || !t.unknownSince || now - t.unknownSince < kIconGraceMs);
}

DWORD Remaining(const Run &run) {
    ULONGLONG now = Now();
    return now >= run.deadline ? 0 : static_cast<DWORD>(run.deadline - now);
}

std::wstring BuildEnvironment(const std::vector<std::wstring> &extra) {
    std::vector<std::wstring> entries;
    if (LPWCH block = GetEnvironmentStringsW()) {
        for (const wchar_t *p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const std::wstring &add : extra) {
        // Names may start with '=' (per-drive folders), so look past the first character.
        size_t eq = add.find(L'=', 1);
        std::wstring name = add.substr(0, eq);
        bool replaced = false;
        for (std::wstring &e : entries) {
            size_t eeq = e.find(L'=', 1);
            if (_wcsicmp(e.substr(0, eeq).c_str(), name.c_str()) == 0) {
                e = add;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            entries.push_back(add);
    }
    std::wstring out;
    for (const std::wstring &e : entries) {
        out += e;
        out += L'\0';
    }
    out += L'\0';
    return out;
}

void UpdateProcessIds(Run &run) {
    if (!run.options->followDescendants)
        return;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    std::vector<PROCESSENTRY32W> all;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        all.push_back(entry);
    }
    CloseHandle(snapshot);
    bool grew = true;
    while (grew) {
        grew = false;
        for (const PROCESSENTRY32W &p : all) {
            bool known = std::find(run.processIds.begin(), run.processIds.end(), p.th32ProcessID) !=
                         run.processIds.end();
            bool childOfKnown = std::find(run.processIds.begin(), run.processIds.end(),
                                          p.th32ParentProcessID) != run.processIds.end();
            if (!known && childOfKnown && p.th32ProcessID != p.th32ParentProcessID) {
                run.processIds.push_back(p.th32ProcessID);
                grew = true;
            }
        }
    }
}

struct Enumeration {
    const Run *run;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    Enumeration &e = *reinterpret_cast<Enumeration *>(context);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    const std::vector<DWORD> &ids = e.run->processIds;
    if (std::find(ids.begin(), ids.end(), pid) != ids.end() && IsWindowVisible(window)) {
        e.found.push_back(window);
    }
    return TRUE;
}

int FindLiveRecord(const Run &run, HWND handle) {
    for (const Tracked &t : run.tracked) {
        if (t.alive && t.handle == handle)
            return static_cast<int>(t.record);
    }
    return -1;
}

void Rerecord(Run &run, size_t index, bool readIcons) {
    UiWindowRecord &r = run.result->windows[index];
    UiWindowRecord fresh = r;
    RecordWindow(r.handle, fresh, readIcons ? kSendTimeoutMs : kRereadTimeoutMs, readIcons);
    // A window destroyed while it was read leaves a hollow record: keep what
    // was read before.
    if (!IsWindow(r.handle))
        return;
    int step = r.stepIndex;
    r = fresh;
    r.stepIndex = step;
    r.ownerIndex = r.owner ? FindLiveRecord(run, r.owner) : -1;
    if (!readIcons)
        return;
    for (Tracked &t : run.tracked) {
        if (t.record != index)
            continue;
        if (r.icon != UiIconKind::Other || r.iconCovered) {
            t.unknownSince = 0;
        } else if (!t.unknownSince) {
            t.unknownSince = Now();
        }
    }
}

// Takes in the program's visible top-level windows: records new ones and
// marks vanished ones. Returns the number of new windows.
int Poll(Run &run) {
    UpdateProcessIds(run);
    Enumeration e = {&run, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&e));
    for (Tracked &t : run.tracked) {
        if (t.alive && std::find(e.found.begin(), e.found.end(), t.handle) == e.found.end()) {
            t.alive = false;
        }
    }
    for (Tracked &t : run.tracked) {
        UiWindowRecord &r = run.result->windows[t.record];
        if (IconStillOpen(t, r))
            Rerecord(run, t.record, true);
    }
    int added = 0;
    // EnumWindows lists top of the z-order first; new windows are taken in
    // from the bottom so that an owner is recorded before the box it owns.
    for (auto it = e.found.rbegin(); it != e.found.rend(); ++it) {
        if (FindLiveRecord(run, *it) >= 0)
            continue;
        run.result->windows.emplace_back();
        size_t index = run.result->windows.size() - 1;
        run.tracked.push_back({*it, index, true, Now(), 0, false});
        run.result->windows[index].handle = *it;
        Rerecord(run, index, true);
        ++added;
    }
    return added;
}

bool Matches(const UiStep &step, const UiWindowRecord &r) {
    if (step.hasCaption && r.caption != step.caption)
        return false;
    if (!step.className.empty() && _wcsicmp(r.className.c_str(), step.className.c_str()) != 0) {
        return false;
    }
    if (step.requiredControlId && !r.Control(step.requiredControlId))
        return false;
    if (!step.textFragment.empty() && r.AllTexts().find(step.textFragment) == std::wstring::npos) {
        return false;
    }
    return true;
}

std::wstring OpenWindowsText(const Run &run) {
    std::wstring list;
    for (const Tracked &t : run.tracked) {
        if (!t.alive)
            continue;
        const UiWindowRecord &r = run.result->windows[t.record];
        if (!list.empty())
            list += L"; ";
        list += L"\"" + r.caption + L"\" [" + r.className + L"] \"" + r.AllTexts() + L"\"";
    }
    return list.empty() ? L"none" : list;
}

// Keeps a reading of every watched window that differs from its last one. A
// reading that could not be taken whole is left for the next poll.
void SampleWatched(Run &run) {
    for (const Tracked &t : run.tracked) {
        if (!t.alive || !t.watched)
            continue;
        UiWatchSample sample;
        if (!ReadWatchSample(t.handle, kRereadTimeoutMs, sample))
            continue;
        std::vector<UiWatchSample> &samples = run.result->windows[t.record].samples;
        if (!samples.empty()) {
            const UiWatchSample &last = samples.back();
            if (last.hasProgressBar == sample.hasProgressBar && last.position == sample.position &&
                last.low == sample.low && last.high == sample.high && last.texts == sample.texts) {
                continue;
            }
        }
        samples.push_back(sample);
    }
}

void Kill(Run &run) {
    if (run.job)
        TerminateJobObject(run.job, kKilledExitCode);
    TerminateProcess(run.process, kKilledExitCode);
    WaitForSingleObject(run.process, 5000);
    run.result->killed = true;
}

struct ControlSearch {
    int id;
    HWND found;
};

BOOL CALLBACK FindControlById(HWND child, LPARAM context) {
    ControlSearch &search = *reinterpret_cast<ControlSearch *>(context);
    if (GetDlgCtrlID(child) != search.id)
        return TRUE;
    search.found = child;
    return FALSE;
}

// A direct child first; then any descendant, for pages that are child
// dialogs inside a frame.
HWND Control(HWND window, int id, std::wstring &error) {
    HWND control = GetDlgItem(window, id);
    if (!control) {
        ControlSearch search = {id, nullptr};
        EnumChildWindows(window, FindControlById, reinterpret_cast<LPARAM>(&search));
        control = search.found;
    }
    if (!control)
        error = L"no control " + std::to_wstring(id);
    return control;
}

// The control of `window` that has the keyboard focus in its thread, or none.
HWND FocusIn(HWND window, DWORD threadId) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(threadId, &info) || !info.hwndFocus)
        return nullptr;
    return info.hwndFocus == window || IsChild(window, info.hwndFocus) ? info.hwndFocus : nullptr;
}

bool WaitUntilGone(Run &run, HWND window, DWORD limitMs) {
    ULONGLONG until = Now() + limitMs;
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (Now() >= until)
            return false;
        if (WaitForSingleObject(run.process, run.options->pollMs) == WAIT_OBJECT_0)
            return true;
    }
    return true;
}

// Performs one action on the window; returns an error text or empty.
std::wstring Perform(Run &run, HWND window, DWORD threadId, const UiAction &a) {
    std::wstring error;
    switch (a.kind) {
        case UiActionKind::Click: {
            HWND button = Control(window, a.id, error);
            if (!button)
                return error;
            if (!IsWindowVisible(button))
                return L"button " + std::to_wstring(a.id) + L" is hidden";
            if (!IsWindowEnabled(button))
                return L"button " + std::to_wstring(a.id) + L" is disabled";
            // Posted, never sent: the click may open a modal box, and a send
            // would not return until that box is answered.
            if (!PostMessageW(button, BM_CLICK, 0, 0))
                return L"cannot post the click";
            return {};
        }
        case UiActionKind::SetCheck: {
            HWND box = Control(window, a.id, error);
            if (!box)
                return error;
            if (!IsWindowEnabled(box))
                return L"check box " + std::to_wstring(a.id) + L" is disabled";
            DWORD_PTR state = 0;
            SendMessageTimeoutW(box, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &state);
            if ((state == BST_CHECKED) == (a.value != 0))
                return {};
            // A click rather than BM_SETCHECK, so that the program hears of it.
            if (!PostMessageW(box, BM_CLICK, 0, 0))
                return L"cannot post the click";
            ULONGLONG until = Now() + std::min<DWORD>(kCheckSettleMs, Remaining(run));
            for (;;) {
                if (WaitForSingleObject(run.process, run.options->pollMs) == WAIT_OBJECT_0) {
                    return L"the program ended while check box " + std::to_wstring(a.id) +
                           L" was set";
                }
                state = 0;
                SendMessageTimeoutW(box, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                                    &state);
                if ((state == BST_CHECKED) == (a.value != 0))
                    return {};
                if (Now() >= until) {
                    return L"check box " + std::to_wstring(a.id) + L" did not take the state";
                }
            }
        }
        case UiActionKind::SetText: {
            HWND control = Control(window, a.id, error);
            if (!control)
                return error;
            DWORD_PTR done = 0;
            if (!SendMessageTimeoutW(control, WM_SETTEXT, 0,
                                     reinterpret_cast<LPARAM>(a.text.c_str()), SMTO_ABORTIFHUNG,
                                     std::max<DWORD>(Remaining(run), 1), &done) ||
                !done) {
                return L"control " + std::to_wstring(a.id) + L" did not take the text";
            }
            return {};
        }
        case UiActionKind::Key: {
            HWND target = FocusIn(window, threadId);
            if (!target) {
                // A dialog that is not active has no focus, and its keyboard
                // handling then falls back on its default id. Programs running
                // side by side on one display take the activation from each
                // other, so take it back first.
                SetForegroundWindow(window);
                ULONGLONG until = Now() + std::min<DWORD>(kFocusSettleMs, Remaining(run));
                while (!(target = FocusIn(window, threadId)) && Now() < until) {
                    if (WaitForSingleObject(run.process, run.options->pollMs) == WAIT_OBJECT_0)
                        break;
                }
            }
            if (!target)
                target = window;
            UINT scan = MapVirtualKeyW(static_cast<UINT>(a.value), MAPVK_VK_TO_VSC);
            LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
            LPARAM up = down | (1u << 30) | (1u << 31);
            if (!PostMessageW(target, WM_KEYDOWN, static_cast<WPARAM>(a.value), down))
                return L"cannot post the key";
            // The key down may have ended the window already (Enter on a box):
            // then its key up has nowhere to go, and needs nowhere to.
            if (!PostMessageW(target, WM_KEYUP, static_cast<WPARAM>(a.value), up) &&
                IsWindow(target)) {
                return L"cannot post the key";
            }
            return {};
        }
        case UiActionKind::Command:
            if (!PostMessageW(window, WM_COMMAND, MAKEWPARAM(a.id, BN_CLICKED),
                              reinterpret_cast<LPARAM>(GetDlgItem(window, a.id)))) {
                return L"cannot post the command";
            }
            return {};
        case UiActionKind::Close:
            if (!PostMessageW(window, WM_CLOSE, 0, 0))
                return L"cannot post WM_CLOSE";
            return {};
        case UiActionKind::SysClose:
            if (!PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0))
                return L"cannot post SC_CLOSE";
            return {};
        case UiActionKind::Screenshot:
            if (!SaveWindowPng(window, a.text))
                return L"cannot save the screenshot " + a.text;
            return {};
        case UiActionKind::Wait:
            WaitForSingleObject(run.process, static_cast<DWORD>(std::max(a.value, 0)));
            return {};
        case UiActionKind::WaitGone:
            if (!WaitUntilGone(run, window, Remaining(run)))
                return L"the window stayed open";
            return {};
        case UiActionKind::Watch:
            for (Tracked &t : run.tracked) {
                if (t.alive && t.handle == window)
                    t.watched = true;
            }
            SampleWatched(run);
            return {};
    }
    return L"unknown action";
}

void MarkOpenAtEnd(Run &run) {
    for (const Tracked &t : run.tracked) {
        if (t.alive)
            run.result->windows[t.record].openAtEnd = true;
    }
}

void Drive(Run &run) {
    const UiScript &script = *run.script;
    UiRunResult &result = *run.result;
    size_t step = 0;
    ULONGLONG stepStart = Now();
    for (;;) {
        bool ended = WaitForSingleObject(run.process, run.options->pollMs) == WAIT_OBJECT_0;
        if (ended)
            break;
        int added = Poll(run);
        SampleWatched(run);
        if (step < script.steps.size()) {
            const UiStep &s = script.steps[step];
            int match = -1;
            for (Tracked &t : run.tracked) {
                if (!t.alive || result.windows[t.record].stepIndex >= 0)
                    continue;
                // Texts may still change after a window is shown: read them again.
                Rerecord(run, t.record, false);
                if (!IconStillOpen(t, result.windows[t.record]) &&
                    Matches(s, result.windows[t.record])) {
                    match = static_cast<int>(t.record);
                    break;
                }
            }
            if (match >= 0) {
                UiWindowRecord &r = result.windows[static_cast<size_t>(match)];
                Rerecord(run, static_cast<size_t>(match), true);
                r.stepIndex = static_cast<int>(step);
                for (size_t i = 0; i < s.actions.size(); ++i) {
                    std::wstring error = Perform(run, r.handle, r.threadId, s.actions[i]);
                    if (!error.empty()) {
                        result.scriptError = L"step " + std::to_wstring(step + 1) + L" (" +
                                             s.Describe() + L"), action " + std::to_wstring(i + 1) +
                                             L": " + error;
                        MarkOpenAtEnd(run);
                        Kill(run);
                        return;
                    }
                }
                ++step;
                result.stepsDone = static_cast<int>(step);
                stepStart = Now();
                continue;
            }
            if (s.timeoutMs && Now() - stepStart >= s.timeoutMs) {
                result.scriptError = L"step " + std::to_wstring(step + 1) + L" (" + s.Describe() +
                                     L") saw no matching window in " +
                                     std::to_wstring(s.timeoutMs) + L" ms; open: " +
                                     OpenWindowsText(run);
                MarkOpenAtEnd(run);
                Kill(run);
                return;
            }
        } else if (script.noMoreWindows && added > 0) {
            result.scriptError =
                (script.steps.empty() ? L"the program showed a window: "
                                      : L"a window appeared after the last step: ") +
                OpenWindowsText(run);
            MarkOpenAtEnd(run);
            Kill(run);
            return;
        }
        if (Now() >= run.deadline) {
            result.timedOut = true;
            std::wstring waiting = step < script.steps.size()
                                       ? L" while step " + std::to_wstring(step + 1) + L" (" +
                                             script.steps[step].Describe() + L") waited"
                                       : L"";
            result.scriptError = L"timeout after " + std::to_wstring(run.options->timeoutMs) +
                                 L" ms" + waiting + L"; open: " + OpenWindowsText(run);
            MarkOpenAtEnd(run);
            Kill(run);
            return;
        }
    }
    // The program's windows are gone with it; which of them it left open
    // cannot be told apart from those closed just before, so none is marked.
    result.exited = true;
    if (step < script.steps.size()) {
        result.scriptError = L"the program ended before step " + std::to_wstring(step + 1) + L" (" +
                             script.steps[step].Describe() + L") saw its window";
    }
}

}  // namespace

const UiWindowRecord *UiRunResult::FindByCaption(const std::wstring &caption) const {
    for (const UiWindowRecord &w : windows) {
        if (w.caption == caption)
            return &w;
    }
    return nullptr;
}

UiRunResult RunScripted(const std::wstring &program, const std::vector<std::wstring> &args,
                        const UiScript &script, const UiRunOptions &options) {
    UiRunResult result;
    std::wstring commandLine = options.commandLine;
    if (commandLine.empty()) {
        commandLine = QuoteArgument(program);
        for (const std::wstring &a : args) commandLine += L" " + QuoteArgument(a);
    }
    std::wstring environment = BuildEnvironment(options.environment);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back(L'\0');
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!options.outputFile.empty()) {
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        output = CreateFileW(options.outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE) {
            result.startError = GetLastError();
            result.scriptError = L"cannot create the output file " + options.outputFile;
            return result;
        }
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    BOOL created = CreateProcessW(
        program.empty() ? nullptr : program.c_str(), mutableLine.data(), nullptr, nullptr,
        output != INVALID_HANDLE_VALUE, CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
        &environment[0],
        options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(), &startup,
        &info);
    DWORD createError = GetLastError();
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
    if (!created) {
        result.startError = createError;
        result.scriptError =
            L"cannot start the program (error " + std::to_wstring(result.startError) + L")";
        return result;
    }
    result.started = true;
    result.processId = info.dwProcessId;

    Run run;
    run.script = &script;
    run.options = &options;
    run.result = &result;
    run.process = info.hProcess;
    // A job lets a timeout end the program's own child processes too.
    run.job = CreateJobObjectW(nullptr, nullptr);
    if (run.job && !AssignProcessToJobObject(run.job, info.hProcess)) {
        CloseHandle(run.job);
        run.job = nullptr;
    }
    run.processIds.push_back(info.dwProcessId);
    run.deadline = Now() + options.timeoutMs;
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);

    Drive(run);

    DWORD code = 0;
    if (GetExitCodeProcess(info.hProcess, &code))
        result.exitCode = code;
    if (run.job)
        CloseHandle(run.job);
    CloseHandle(info.hProcess);
    return result;
}

std::string UiRunResult::Summary() const {
    std::wstring s = L"exitCode=0x";
    wchar_t hex[16];
    swprintf(hex, 16, L"%08lX", static_cast<unsigned long>(exitCode));
    s += hex;
    s += exited ? L" exited" : L" not-exited";
    if (timedOut)
        s += L" timedOut";
    if (killed)
        s += L" killed";
    if (!scriptError.empty())
        s += L" scriptError=\"" + scriptError + L"\"";
    for (size_t i = 0; i < windows.size(); ++i) {
        const UiWindowRecord &w = windows[i];
        s += L"\n  [" + std::to_wstring(i) + L"] \"" + w.caption + L"\" class=" + w.className +
             L" icon=" + UiIconKindName(w.icon) + L" owner=" + std::to_wstring(w.ownerIndex) +
             L" step=" + std::to_wstring(w.stepIndex);
        for (const UiControlRecord &c : w.controls) {
            s += L"\n      " + std::to_wstring(c.id) + L" " + c.className + L" \"" + c.text + L"\"";
        }
    }
    return Narrow(s);
}
