// A program for the UI driver's own tests: shows boxes and a dialog, writes
// what it was answered into a report file and exits with a code made from
// the answers.
//   probe_target msgbox                 "Probe" box; exits with minus the answer
//   probe_target box FLAGS              "Probe Box" with MessageBox flags FLAGS
//   probe_target dialog REPORT          the dialog alone; exits 0x80000000 | result
//   probe_target sequence REPORT        box, dialog, box owned by the dialog
//   probe_target env NAME REPORT ARGS   writes the folder, the variable NAME and ARGS
//   probe_target exit CODE              exits at once with CODE
//   probe_target spawn PROGRAM          runs "PROGRAM msgbox", exits with its code
//   probe_target busy MS                the dialog, then MS ms without pumping messages
//   probe_target hang                   never ends, shows nothing
//   probe_target progress               "Probe Progress": a second thread moves
//                                       its bar through eight steps, naming each
//                                       step in a static first; exits 0x50
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kNameStatic = 10;
constexpr int kNameEdit = 20;
constexpr int kRememberBox = 21;
constexpr int kDisabledButton = 22;

struct DialogState {
    bool askOwned;
    std::wstring edit;
    bool checked;
    int owned;
};

void AppendString(std::vector<WORD> &t, const wchar_t *s) {
    do {
        t.push_back(static_cast<WORD>(*s));
    } while (*s++);
}

void AppendDword(std::vector<WORD> &t, DWORD v) {
    t.push_back(LOWORD(v));
    t.push_back(HIWORD(v));
}

void AppendItem(std::vector<WORD> &t, DWORD style, short x, short y, short cx, short cy, WORD id,
                WORD atom, const wchar_t *text) {
    if (t.size() % 2)
        t.push_back(0);  // items start on a DWORD boundary
    AppendDword(t, style | WS_CHILD | WS_VISIBLE);
    AppendDword(t, 0);
    t.push_back(static_cast<WORD>(x));
    t.push_back(static_cast<WORD>(y));
    t.push_back(static_cast<WORD>(cx));
    t.push_back(static_cast<WORD>(cy));
    t.push_back(id);
    t.push_back(0xFFFF);
    t.push_back(atom);
    AppendString(t, text);
    t.push_back(0);  // no creation data
}

std::vector<WORD> BuildDialogTemplate() {
    std::vector<WORD> t;
    AppendDword(t, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
    AppendDword(t, 0);
    t.push_back(6);  // items
    t.push_back(10);
    t.push_back(10);
    t.push_back(200);
    t.push_back(80);
    t.push_back(0);  // no menu
    t.push_back(0);  // standard class
    AppendString(t, L"Probe Dialog");
    t.push_back(8);
    AppendString(t, L"MS Shell Dlg");
    AppendItem(t, SS_LEFT, 7, 7, 186, 10, kNameStatic, 0x0082, L"Name:");
    AppendItem(t, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 20, 186, 12, kNameEdit, 0x0081,
               L"initial");
    AppendItem(t, BS_AUTOCHECKBOX | WS_TABSTOP, 7, 38, 100, 10, kRememberBox, 0x0080, L"Remember");
    AppendItem(t, BS_DEFPUSHBUTTON | WS_TABSTOP, 35, 58, 50, 14, IDOK, 0x0080, L"OK");
    AppendItem(t, BS_PUSHBUTTON | WS_TABSTOP, 90, 58, 50, 14, IDCANCEL, 0x0080, L"Cancel");
    AppendItem(t, BS_PUSHBUTTON | WS_DISABLED, 145, 58, 50, 14, kDisabledButton, 0x0080,
               L"Disabled");
    return t;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    DialogState *state = reinterpret_cast<DialogState *>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, l);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(w) == IDOK) {
                wchar_t text[256] = L"";
                GetDlgItemTextW(dialog, kNameEdit, text, 256);
                state->edit = text;
                state->checked = IsDlgButtonChecked(dialog, kRememberBox) == BST_CHECKED;
                if (state->askOwned) {
                    std::wstring question = L"Save \"" + state->edit + L"\"?";
                    state->owned = MessageBoxW(dialog, question.c_str(), L"Probe Owned",
                                               MB_YESNO | MB_ICONQUESTION);
                }
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(w) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

int RunDialog(DialogState &state) {
    std::vector<WORD> t = BuildDialogTemplate();
    return static_cast<int>(DialogBoxIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE *>(t.data()), nullptr, DialogProc,
        reinterpret_cast<LPARAM>(&state)));
}

void WriteReport(const wchar_t *path, const std::wstring &text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], n,
                        nullptr, nullptr);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring DialogReport(int result, const DialogState &s) {
    return L"dialog=" + std::to_wstring(result) + L"\nedit=" + s.edit + L"\ncheck=" +
           (s.checked ? L"1" : L"0") + L"\nowned=" + std::to_wstring(s.owned) + L"\n";
}

// The progress mode: like the extraction, a thread that pumps no messages
// sends the status text and then positions inside the step to the dialog's
// thread, which a reader in another process interleaves with.
constexpr int kProgressSteps = 8;
constexpr int kProgressStepWidth = 30;  // the range is 0..240, not the default 100
constexpr int kProgressBarId = 30;

DWORD WINAPI MoveProgress(void *context) {
    HWND dialog = static_cast<HWND>(context);
    HWND status = GetDlgItem(dialog, kNameStatic);
    HWND bar = GetDlgItem(dialog, kProgressBarId);
    for (int step = 1; step <= kProgressSteps; ++step) {
        std::wstring text = L"step " + std::to_wstring(step);
        SendMessageW(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        for (int part = 1; part <= 3; ++part) {
            Sleep(30);
            int position = (step - 1) * kProgressStepWidth + part * kProgressStepWidth / 3;
            SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
        }
    }
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    return 0;
}

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM w, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetWindowTextW(dialog, L"Probe Progress");
        SetDlgItemTextW(dialog, kNameStatic, L"step 0");
        HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 10, 100, 300, 16,
                                   dialog, reinterpret_cast<HMENU>(kProgressBarId),
                                   GetModuleHandleW(nullptr), nullptr);
        SendMessageW(bar, PBM_SETRANGE32, 0, kProgressSteps * kProgressStepWidth);
        HANDLE thread = CreateThread(nullptr, 0, MoveProgress, dialog, 0, nullptr);
        if (thread)
            CloseHandle(thread);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(w) == IDOK) {
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

int ShowProbeBox() {
    return MessageBoxW(nullptr, L"line 1\r\nline 2", L"Probe",
                       MB_CANCELTRYCONTINUE | MB_ICONERROR | MB_DEFBUTTON2);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"msgbox")
        return -ShowProbeBox();
    if (mode == L"box" && argc > 2) {
        UINT flags = static_cast<UINT>(wcstoul(argv[2], nullptr, 0));
        return -MessageBoxW(nullptr, L"box text", L"Probe Box", flags);
    }
    if (mode == L"dialog" && argc > 2) {
        DialogState state = {false, L"", false, 0};
        int result = RunDialog(state);
        WriteReport(argv[2], DialogReport(result, state));
        return static_cast<int>(0x80000000u | static_cast<DWORD>(result));
    }
    if (mode == L"sequence" && argc > 2) {
        int first = ShowProbeBox();
        DialogState state = {true, L"", false, 0};
        int result = RunDialog(state);
        WriteReport(argv[2],
                    L"msgbox=" + std::to_wstring(first) + L"\n" + DialogReport(result, state));
        // Every answer lands in its own byte, the top byte set, so that the
        // caller needs all 32 bits to read them back.
        return static_cast<int>(0xFF000000u | (static_cast<DWORD>(first) << 16) |
                                (static_cast<DWORD>(result) << 8) |
                                static_cast<DWORD>(state.owned));
    }
    if (mode == L"env" && argc > 3) {
        wchar_t folder[MAX_PATH] = L"";
        GetCurrentDirectoryW(MAX_PATH, folder);
        wchar_t value[512] = L"";
        DWORD n = GetEnvironmentVariableW(argv[2], value, 512);
        std::wstring report =
            std::wstring(L"cwd=") + folder + L"\nvalue=" + (n ? value : L"(unset)") + L"\n";
        for (int i = 4; i < argc; ++i) report += L"arg=" + std::wstring(argv[i]) + L"\n";
        WriteReport(argv[3], report);
        return 0;
    }
    if (mode == L"exit" && argc > 2)
        return static_cast<int>(wcstoul(argv[2], nullptr, 0));
    if (mode == L"spawn" && argc > 2) {
        std::wstring line = L"\"" + std::wstring(argv[2]) + L"\" msgbox";
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(argv[2], &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &pi)) {
            return 0x7FFFFFFF;
        }
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return static_cast<int>(code);
    }
    if (mode == L"busy" && argc > 2) {
        // Shows the dialog, then computes without pumping messages: no send
        // to its windows is answered until the program ends.
        DialogState state = {false, L"", false, 0};
        std::vector<WORD> t = BuildDialogTemplate();
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                   reinterpret_cast<DLGTEMPLATE *>(t.data()), nullptr, DialogProc,
                                   reinterpret_cast<LPARAM>(&state));
        DWORD start = GetTickCount();
        DWORD busyMs = static_cast<DWORD>(wcstoul(argv[2], nullptr, 0));
        while (GetTickCount() - start < busyMs) {
        }
        return 0x55;
    }
    if (mode == L"progress") {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        std::vector<WORD> t = BuildDialogTemplate();
        DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                reinterpret_cast<DLGTEMPLATE *>(t.data()), nullptr,
                                ProgressDialogProc, 0);
        return 0x50;
    }
    if (mode == L"hang") {
        for (;;) Sleep(INFINITE);
    }
    return 0x7FFFFFFE;
}
