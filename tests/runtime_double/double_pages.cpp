// Modal pages of the double: a real window with the page's controls on which
// a script line's steps are performed, calling the page procedure as the
// library would.
#include "double_state.h"

#include <commctrl.h>

#include <string>

namespace {

// One row of a page's control table. The id is what script steps and the page procedure use to
// name the control.
struct ControlSpec {
    int id;
    const wchar_t *className;
    DWORD style;
    const wchar_t *text;  // expanded when the page is built
    int x, y, width, height;
};

constexpr DWORD kPush = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kCheck = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kTriState = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTO3STATE;
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kView =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_MULTILINE | ES_READONLY | WS_VSCROLL;

// Put on each page except dlgoverwrite. A script step "1" reports a press of the %QKDLGNEXT%
// button, "3" of #Back and "2" of #Cancel.
const ControlSpec kWizardButtons[] = {
    {3, L"BUTTON", kPush, L"#Back", 200, 320, 80, 24},
    {1, L"BUTTON", kPush, L"%QKDLGNEXT%", 285, 320, 80, 24},
    {2, L"BUTTON", kPush, L"#Cancel", 380, 320, 80, 24},
};
const ControlSpec kReadmeControls[] = {
    {20, L"EDIT", kView, L"%GQKDLGREADTXT%", 10, 60, 450, 240},
};
const ControlSpec kFolderControls[] = {
    {20, L"EDIT", kEdit, L"%DLGSELPATH%", 10, 120, 350, 22},
    {21, L"BUTTON", kPush, L"#Browse", 370, 119, 90, 24},
};
const ControlSpec kFinalControls[] = {
    {6, L"BUTTON", kCheck, L"%QKRUNTASK1C%", 180, 200, 280, 20},
    {7, L"BUTTON", kCheck, L"%QKRUNTASK2C%", 180, 225, 280, 20},
};
// Here ids 6 and 7 are labels, while on dlgwizfinal they are check boxes. Id 0 is a real button,
// so "0" is a valid button step too.
const ControlSpec kOverwriteControls[] = {
    {4, L"STATIC", kLabel, L"#Confirmreplaceintro", 10, 10, 450, 18},
    {5, L"STATIC", kLabel, L"#Confirmreplaceask", 10, 35, 450, 18},
    {6, L"STATIC", kLabel, L"%QKDLGOVERFILE1%", 30, 55, 430, 18},
    {7, L"STATIC", kLabel, L"%QKDLGOVERFILE2%", 30, 75, 430, 18},
    {8, L"STATIC", kLabel, L"#Confirmreplaceaskn", 10, 100, 450, 18},
    {9, L"STATIC", kLabel, L"%QKDLGOVERFILE3%", 30, 120, 430, 18},
    {10, L"BUTTON", kPush | BS_DEFPUSHBUTTON, L"#Overwriteit", 10, 160, 140, 24},
    {11, L"BUTTON", kPush, L"#Skipit", 160, 160, 140, 24},
    {0, L"BUTTON", kPush, L"#Stop", 310, 160, 140, 24},
    {12, L"BUTTON", kTriState, L"#Dothisconflicts", 10, 195, 300, 20},
};

const wchar_t kPageClass[] = L"RuntimeDoublePage";

// Leaves everything to Windows: real clicks do not reach the page procedure, which is called from
// the script steps instead. Its address also serves to find this module.
LRESULT CALLBACK PageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// Looks the module up by an address inside it, which gives the library that holds this code and
// not the test program. The reference count stays as it is, so there is nothing to release.
HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&PageWindowProc), &module);
    return module;
}

// Must run before the first CreateWindowExW with this class. The flag keeps later pages from
// registering the class again.
void RegisterPageClass() {
    static bool registered = false;
    if (registered) {
        return;
    }
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = PageWindowProc;
    windowClass.hInstance = ThisModule();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kPageClass;
    RegisterClassExW(&windowClass);
    registered = true;
}

// Expand reads the shared variables and needs the lock. It is given back before the caller creates
// a window, so no window call runs under it.
std::wstring ExpandLocked(const std::wstring &text) {
    DoubleState &state = Double();
    EnterCriticalSection(&state.lock);
    std::wstring out = Expand(text);
    LeaveCriticalSection(&state.lock);
    return out;
}

void AddControls(HWND page, const ControlSpec *specs, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ControlSpec &spec = specs[i];
        std::wstring text = ExpandLocked(spec.text);
        // For a child window the menu argument carries the control id, which GetDlgItem and the
        // script steps look up later.
        CreateWindowExW(0, spec.className, text.c_str(), spec.style, spec.x, spec.y, spec.width,
                        spec.height, page, reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)),
                        ThisModule(), nullptr);
    }
}

template <size_t N>
void AddControls(HWND page, const ControlSpec (&specs)[N]) {
    AddControls(page, specs, N);
}

// Returns null when the window cannot be created. A name without a table of its own still gets a
// page, with just the three wizard buttons.
HWND BuildPage(const std::wstring &name) {
    RegisterPageClass();
    HWND page = CreateWindowExW(0, kPageClass, name.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                100, 100, 480, 390, nullptr, nullptr, ThisModule(), nullptr);
    if (!page) {
        return nullptr;
    }
    if (name == L"dlgoverwrite") {
        AddControls(page, kOverwriteControls);
    } else {
        AddControls(page, kWizardButtons);
        if (name == L"dlgwizreadme") {
            AddControls(page, kReadmeControls);
        } else if (name == L"dlgwizseldir") {
            AddControls(page, kFolderControls);
        } else if (name == L"dlgwizfinal") {
            AddControls(page, kFinalControls);
        }
    }
    // Shows the page without activating it, so a test run does not take the foreground from other
    // windows.
    ShowWindow(page, SW_SHOWNOACTIVATE);
    return page;
}

struct ControlLine {
    std::wstring text;
};

// Adds one control to the log line as id, enabled or disabled, visible or hidden, then check
// state, focus and text where they apply. An enabled, visible, checked box with id 6 gives "
// 6:evc"; a disabled, hidden button with id 3 gives " 3:dh".
BOOL CALLBACK DescribeControl(HWND control, LPARAM data) {
    ControlLine *line = reinterpret_cast<ControlLine *>(data);
    wchar_t className[64] = L"";
    GetClassNameW(control, className, 64);
    LONG style = GetWindowLongW(control, GWL_STYLE);
    std::wstring entry = L" " + std::to_wstring(GetDlgCtrlID(control)) + L":";
    entry += IsWindowEnabled(control) ? L"e" : L"d";
    // Reads the control's own style bit. IsWindowVisible would also depend on whether the parent
    // is shown.
    entry += (style & WS_VISIBLE) ? L"v" : L"h";
    // Button types are numbers within the mask and not separate bits, so they must be masked and
    // compared whole.
    if (_wcsicmp(className, L"BUTTON") == 0 &&
        ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX || (style & BS_TYPEMASK) == BS_AUTO3STATE)) {
        LRESULT check = SendMessageW(control, BM_GETCHECK, 0, 0);
        entry += check == BST_CHECKED ? L"c" : (check == BST_INDETERMINATE ? L"i" : L"u");
    }
    if (GetFocus() == control) {
        entry += L"f";
    }
    // Only text the user could change is logged, so the read-only view of dlgwizreadme adds no
    // text to the line.
    if (_wcsicmp(className, L"EDIT") == 0 && !(style & ES_READONLY)) {
        int length = GetWindowTextLengthW(control);
        // GetWindowTextW writes a terminator as well, so the buffer has one extra unit that the
        // resize then drops.
        std::wstring text(length + 1, L'\0');
        GetWindowTextW(control, &text[0], length + 1);
        text.resize(length);
        entry += L"=\"" + text + L"\"";
    }
    line->text += entry;
    return TRUE;
}

}  // namespace

// Gathers all controls into one string first, so a page's state is a single log entry that a test
// can compare whole. The progress page uses it too.
void LogControls(HWND page, const std::wstring &name) {
    ControlLine line{L"controls " + name};
    EnumChildWindows(page, DescribeControl, reinterpret_cast<LPARAM>(&line));
    LogLine(line.text);
}

namespace {

// Meant for dlgoverwrite, where these ids are the three lines filled from the QKDLGOVERFILE
// variables.
void LogLabels(HWND page) {
    const int labels[] = {6, 7, 9};
    for (int id : labels) {
        wchar_t text[1024] = L"";
        GetDlgItemTextW(page, id, text, 1024);
        LogLine(L"label " + std::to_wstring(id) + L" " + text);
    }
}

// Accepts a token only if the number reaches its end: "12" gives 12, while "12x" and an empty
// token are refused and leave *value untouched.
bool ParseNumber(const std::wstring &token, int *value) {
    if (token.empty()) {
        return false;
    }
    wchar_t *end = nullptr;
    long number = wcstol(token.c_str(), &end, 10);
    if (*end != L'\0') {
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

// Performs one step; true with *result set when the step ended the page.
bool RunStep(HWND page, PageProcedure procedure, const std::wstring &name, const std::wstring &step,
             int *result) {
    int id = 0;
    // A bare number is a button press. The procedure's answer decides: 0 keeps the page open for
    // the next step, and any other value closes it and becomes the dialog's result.
    if (ParseNumber(step, &id)) {
        *result = procedure(kPageButton, page, id);
        return *result != 0;
    }
    if (step == L"request") {
        *result = procedure(kPageRequest, page, 0);
        return *result != 0;
    }
    // Ends the page without asking the procedure, unlike "request", which the procedure can turn
    // down by returning 0.
    if (step == L"abort") {
        *result = kPageAborted;
        return true;
    }
    if (step == L"crash") {
        LogLine(L"crash");
        RaiseAccessViolation();
    }
    // Nothing fails yet. The fault strikes at the next library call that checks for it, such as a
    // SetVar made by the procedure during a later button step.
    if (step == L"fault") {
        EnterCriticalSection(&Double().lock);
        Double().faultArmed = true;
        LeaveCriticalSection(&Double().lock);
        return false;
    }
    if (step == L"log") {
        LogControls(page, name);
        return false;
    }
    // Ends the page with the given number and no call to the procedure; "end=0" is possible, a
    // result no button step can give.
    if (step.compare(0, 4, L"end=") == 0) {
        *result = _wtoi(step.c_str() + 4);
        return true;
    }
    if (step.compare(0, 4, L"var:") == 0) {
        size_t assign = step.find(L'=');
        // The name must not be empty, and the first equals sign ends it: "var:A=b=c" sets A to
        // "b=c". This writes past SetVar, so nothing is logged and a pinned variable changes too.
        if (assign != std::wstring::npos && assign > 4) {
            EnterCriticalSection(&Double().lock);
            Double().variables[step.substr(4, assign - 4)] = step.substr(assign + 1);
            LeaveCriticalSection(&Double().lock);
            return false;
        }
    }
    // Short form for control 20, the path field of dlgwizseldir: "edit=X" does the same as
    // "text:20=X".
    if (step.compare(0, 5, L"edit=") == 0) {
        SetDlgItemTextW(page, 20, step.c_str() + 5);
        return false;
    }
    size_t equals = step.find(L'=');
    size_t colon = step.find(L':');
    // In "text:20=C:\x" the first colon is at 4 and the equals sign at 7, so the id is "20" and
    // the later colon stays in the value. Requiring the colon before the equals sign keeps a colon
    // in the value from being taken for the separator.
    if (equals != std::wstring::npos && colon != std::wstring::npos && colon < equals &&
        ParseNumber(step.substr(colon + 1, equals - colon - 1), &id)) {
        std::wstring verb = step.substr(0, colon);
        const wchar_t *value = step.c_str() + equals + 1;
        if (verb == L"text") {
            SetDlgItemTextW(page, id, value);
            return false;
        }
        if (verb == L"check") {
            // "check:12=2" sets the third state of the box. BM_SETCHECK sends no click notice, so
            // the procedure learns of it only when it reads the control.
            SendDlgItemMessageW(page, id, BM_SETCHECK, static_cast<WPARAM>(_wtoi(value)), 0);
            return false;
        }
    }
    // An unknown step does not end the page; the log line is what shows a mistyped script.
    LogLine(L"script step not understood: " + step);
    return false;
}

}  // namespace

// Plays the next queued dialog line against the page the program asks for and returns the page's
// result. One line is used up per call, even when the names do not match.
int RunScriptedDialog(const wchar_t *dialogName, PageProcedure procedure) {
    std::wstring name = dialogName ? dialogName : L"";
    DoubleState &state = Double();
    EnterCriticalSection(&state.lock);
    // The script is copied and taken off the queue under the lock, then run without it, because
    // the steps call the program's procedure and other threads must still reach the variables.
    bool scripted = !state.dialogs.empty();
    DialogScript script;
    if (scripted) {
        script = state.dialogs.front();
        state.dialogs.pop_front();
    }
    LeaveCriticalSection(&state.lock);

    int result = 2;
    // With no line left, no page is built and the procedure is not called; the answer is the id of
    // the #Cancel button.
    if (!scripted) {
        LogLine(L"ShowDialogBox " + name + L" -> 2");
        return 2;
    }
    // An empty name marks a "crash" line. It strikes whichever dialog is asked for next.
    if (script.dialogName.empty()) {
        LogLine(L"crash");
        RaiseAccessViolation();
    }
    if (script.dialogName != name) {
        LogLine(L"script mismatch: " + name + L" shown, " + script.dialogName + L" expected");
        LogLine(L"ShowDialogBox " + name + L" -> 4");
        return kPageAborted;
    }
    HWND page = BuildPage(name);
    if (!page) {
        LogLine(L"ShowDialogBox " + name + L" -> 4");
        return kPageAborted;
    }
    // The procedure sets up the page first, so the controls line shows the texts and states it
    // chose. Its return value is not used here.
    procedure(kPageCreated, page, 0);
    LogControls(page, name);
    if (name == L"dlgoverwrite") {
        LogLabels(page);
    }
    // Kept apart from the result, because 0 can be a real result and a step that leaves the page
    // open also stores 0.
    bool ended = false;
    for (const std::wstring &step : script.steps) {
        if (RunStep(page, procedure, name, step, &result)) {
            ended = true;
            break;
        }
    }
    if (!ended) {
        LogLine(L"script ran out on " + name);
        result = kPageAborted;
    }
    DestroyWindow(page);
    LogLine(L"ShowDialogBox " + name + L" -> " + std::to_wstring(result));
    return result;
}
