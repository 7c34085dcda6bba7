// Drives a Windows program's boxes and dialogs from a test: starts the
// program, watches its top-level windows, answers them by a script, records
// what each window showed and reports the full 32-bit exit code.
//
//   UiScript script;
//   script.Step().WaitCaption(L"Probe").WaitText(L"line 1").Click(IDCANCEL);
//   script.ExpectNoMoreWindows();
//   UiRunResult r = RunScripted(L"Z:\\...\\pkg.exe", {L"/s"}, script, UiRunOptions());
//   // r.exitCode, r.windows, r.timedOut, r.scriptError
//
// The driver only ever posts clicks and keys, so a click that opens a nested
// modal box never blocks it; texts and states are read with sends that time
// out, so a hung program cannot hang the driver either.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/test_text.h"

enum class UiIconKind { None, Error, Warning, Question, Information, Other };

const wchar_t *UiIconKindName(UiIconKind kind);

struct UiControlRecord {
    int id = 0;
    std::wstring className;
    std::wstring text;  // as the control holds it, "\r\n" kept
    DWORD style = 0;
    DWORD exStyle = 0;
    bool visible = false;
    bool enabled = false;
    bool isButton = false;    // push button, check box, radio button (not group boxes)
    bool isCheckBox = false;  // check box or radio button
    bool checked = false;
    bool isDefault = false;              // the dialog's default push button
    UiIconKind icon = UiIconKind::None;  // SS_ICON statics only
    RECT rect = {};                      // on the screen (GetWindowRect)
};

// One reading of a watched window (UiStep::Watch): its first progress bar
// and its static texts, taken together (the texts read before and after the
// bar agree).
struct UiWatchSample {
    bool hasProgressBar = false;
    int position = 0;  // PBM_GETPOS
    int low = 0;       // PBM_GETRANGE
    int high = 0;
    std::wstring texts;  // the static controls' texts joined by "\n", as TextsOf(L"Static")
};

struct UiWindowRecord {
    HWND handle = nullptr;
    DWORD processId = 0;
    DWORD threadId = 0;
    std::wstring caption;
    std::wstring className;
    DWORD style = 0;
    DWORD exStyle = 0;
    bool topmost = false;  // WS_EX_TOPMOST; Wine sets it for MB_SYSTEMMODAL boxes, not MB_TOPMOST
    HWND owner = nullptr;  // GetWindow(GW_OWNER)
    int ownerIndex = -1;   // index of the owner in UiRunResult::windows, -1 if unrecorded
    RECT rect = {};
    std::vector<UiControlRecord> controls;  // every descendant window, in z-order
    UiIconKind icon = UiIconKind::None;     // the first SS_ICON static's icon
    bool iconCovered = false;               // an icon could not be read yet: covered or not painted
    int stepIndex = -1;                     // the script step that answered it, -1 when none did
    bool openAtEnd = false;                 // still shown when the driver killed the program
    // While watched: a reading each time the bar or a static text changed.
    std::vector<UiWatchSample> samples;

    // Texts of all controls with this class (e.g. L"Static"), joined by "\n".
    std::wstring TextsOf(const wchar_t *controlClass) const;
    // All controls' texts joined by "\n": what a text fragment is matched against.
    std::wstring AllTexts() const;
    const UiControlRecord *Control(int id) const;
};

enum class UiActionKind {
    Click,       // BM_CLICK posted to button `id`; a disabled or hidden button is a script error
    SetCheck,    // click check box `id` until its state is `value` (0 or 1)
    SetText,     // WM_SETTEXT to control `id`
    Key,         // WM_KEYDOWN/UP of virtual key `value` posted to the focused control
    Command,     // WM_COMMAND `id` posted to the window (e.g. IDCANCEL for a message box)
    Close,       // WM_CLOSE posted
    SysClose,    // WM_SYSCOMMAND SC_CLOSE posted: the close box
    Screenshot,  // the window's pixels into the PNG file `text`
    Wait,        // explicit pause of `value` ms; only where a test cannot wait on a condition
    WaitGone,    // wait until the window is destroyed or hidden
    Watch,       // read the window's progress bar and static texts on every poll until it goes
};

struct UiAction {
    UiActionKind kind = UiActionKind::Click;
    int id = 0;
    int value = 0;
    std::wstring text;
};

struct UiStep {
    // Match: every given criterion must hold. No criterion matches any window.
    bool hasCaption = false;
    std::wstring caption;           // exact window caption
    std::wstring textFragment;      // a fragment of some control's text
    std::wstring className;         // window class, e.g. L"#32770"
    int requiredControlId = 0;      // a control with this id must exist (0: none)
    DWORD timeoutMs = 0;            // 0: up to the run's overall deadline
    std::vector<UiAction> actions;  // none: the window is recorded and left alone

    UiStep &WaitCaption(const std::wstring &c);
    UiStep &WaitText(const std::wstring &fragment);
    UiStep &WaitClass(const std::wstring &cls);
    UiStep &WaitControl(int id);
    UiStep &Timeout(DWORD ms);
    UiStep &Click(int id);
    UiStep &Check(int id, bool on = true);
    UiStep &SetText(int id, const std::wstring &text);
    UiStep &Key(int virtualKey);  // VK_ESCAPE, VK_RETURN, ...
    UiStep &Command(int id);
    UiStep &Close();
    UiStep &SysClose();
    UiStep &Screenshot(const std::wstring &pngPath);
    UiStep &Wait(int ms);
    UiStep &WaitGone();
    // Done at once: from now on, until the window goes, every poll reads its
    // progress bar and static texts into `samples`, while later steps wait
    // for their windows as usual.
    UiStep &Watch();
    std::wstring Describe() const;
};

struct UiScript {
    std::vector<UiStep> steps;
    // After the last step, any further new window is a script error: the run
    // ends at once (the program is killed) instead of waiting for the timeout.
    bool noMoreWindows = false;

    UiStep &Step();
    UiScript &ExpectNoMoreWindows();
};

// Parses the text form (see README.md). On failure returns false and sets
// `error` to "line N: ...".
bool ParseUiScript(const std::wstring &text, UiScript &script, std::wstring &error);

struct UiRunOptions {
    DWORD timeoutMs = 30000;                // whole run; the program is killed when it passes
    std::wstring workingDirectory;          // empty: the driver's
    std::vector<std::wstring> environment;  // extra "NAME=value" entries, replacing same names
    std::wstring commandLine;               // when set, used as is instead of program + quoted args
    bool followDescendants = true;          // watch windows of the program's child processes too
    std::wstring outputFile;  // when set, the program's standard output and error go here
    DWORD pollMs = 15;
};

struct UiRunResult {
    bool started = false;
    DWORD startError = 0;   // GetLastError of CreateProcessW
    bool exited = false;    // the program ended by itself
    bool timedOut = false;  // the overall deadline passed; the program was killed
    bool killed = false;    // the driver terminated the program (timeout or script error)
    DWORD exitCode = 0;     // GetExitCodeProcess, full 32 bits
    DWORD processId = 0;
    std::wstring scriptError;  // empty when every step matched and every action worked
    int stepsDone = 0;
    std::vector<UiWindowRecord> windows;  // every window seen, in order of appearance

    bool Ok() const { return started && exited && !timedOut && scriptError.empty(); }
    // The first window recorded with this caption (nullptr when none).
    const UiWindowRecord *FindByCaption(const std::wstring &caption) const;
    // Human-readable summary for test failure messages.
    std::string Summary() const;
};

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
std::wstring QuoteArgument(const std::wstring &arg);

UiRunResult RunScripted(const std::wstring &program, const std::vector<std::wstring> &args,
                        const UiScript &script, const UiRunOptions &options);

// The report as UTF-8 JSON: windows with texts, buttons, icon and owner,
// exitCode unsigned and exitCodeSigned.
std::string UiRunResultToJson(const UiRunResult &result);

// Writes the window's current pixels as a PNG. Returns false when the window
// could not be captured or the file not written.
bool SaveWindowPng(HWND window, const std::wstring &path);

// True under Wine, where a few things differ from Windows (see README.md).
bool UiRunningUnderWine();

// Widen and Narrow for the driver's texts: tests/support/test_text.h.
