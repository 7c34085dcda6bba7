// The library's operations, with the binary interface of runtime_api.h.
// Nothing thrown inside may cross into the program; structured exceptions
// of page procedures are raised again here, outside every page.
#include <windows.h>

#include <new>

#include "runtime/runtime_api.h"
#include "zuduve/command_line.h"
#include "zuduve/final_tasks.h"
#include "zuduve/language_choice.h"
#include "zuduve/page_window.h"
#include "zuduve/run_log.h"
#include "zuduve/runtime_state.h"
#include "zuduve/text_utf.h"

namespace {

void ShowHelp() {
    // A key without a text comes back as written, so getting the key itself means that the
    // built-in English list must serve.
    std::wstring text = ExpandExpression(L"#HelpText");
    if (text == L"#HelpText") {
        text =
            L"Options:\n\n/S\tExtract without showing any page.\n/O=skip\tWith /S: keep files "
            L"that exist already.\n/O=overwrite\tWith /S: replace them.\n/LOG=file\tWrite a "
            L"log of the run.\n/TASKS=1,2\tWith /S: carry out these tasks of the final "
            L"page.\n/D=folder\tExtract into this folder (the last option; no quotes "
            L"needed).\n/?\tShow this list.";
    }
    std::wstring title = ExpandExpression(L"%APPTITLE%");
    const UINT direction = RunLanguageIsRightToLeft() ? MB_RTLREADING | MB_RIGHT : 0;
    MessageBoxW(nullptr, text.c_str(), title.c_str(),
                MB_ICONINFORMATION | MB_OK | MB_SETFOREGROUND | direction);
}

// Turns a C++ exception into kPageAborted. The code of a structured exception leaves through
// `code` instead, so that the caller can raise it after this function and its try block have been
// left.
int ShowDialogBoxUnraised(const wchar_t *dialogName, PageProcedure procedure, unsigned long *code) {
    try {
        return ShowPageWithTasks(dialogName, procedure, code);
    } catch (...) {
        return kPageAborted;
    }
}

// The result of GetVariable is dropped, so a caller cannot tell a variable that is not set from an
// empty one.
std::wstring StoredValue(const wchar_t *name) {
    std::wstring value;
    GetVariable(name, &value);
    return value;
}

// The start of the log: what was run, as given. The program has set CUR
// (the folder current at the start) and the package's names before this.
void StartRunLog(const CommandLineOptions &options) {
    // The path must be set before the first line is written, or the two lines below would have no
    // log to go to.
    SetRunLogPath(options.logPath, StoredValue(L"CUR"));
    WriteRunLog(L"start: " + std::wstring(GetCommandLineW()));
    WriteRunLog(L"package: " + StoredValue(L"APPTITLE") + L" (" + StoredValue(L"ARCNAME") + L")");
}

// Zero means that there is nothing to raise. The flags are 0, which makes the exception
// continuable: a handler may choose to go on, and then this function returns and its caller
// carries on.
void RaiseAgain(unsigned long code) {
    if (code) {
        RaiseException(code, 0, 0, nullptr);
    }
}

}  // namespace

extern "C" {

// The order matters: the options are applied and the log is started before the package's data is
// loaded, and the language is pinned before the log names it and before the help is shown, since
// ShowHelp takes its text and its reading direction from the run's language. An unknown language
// in the request is only logged and does not fail the start; an exception does, with 0.
int WINAPI InitSFX(HINSTANCE) {
    try {
        CommandLineOptions options = ParseCommandLine(GetCommandLineW());
        ApplyCommandLine(options);
        StartRunLog(options);
        EnsureRuntimeData(nullptr);
        const bool requestKnown = PinRunLanguage(options.language, UserUiLanguages());
        const std::wstring language =
            StoredValue(L"SELLANG") + L" (" + StoredValue(L"QKLANGID") + L")";
        if (!requestKnown) {
            WriteRunLog(L"language: \"" + options.language.text +
                        L"\" given with /L= is not in this package; " + language +
                        L" was chosen from the user's UI language");
        } else {
            WriteRunLog(L"language: " + language);
        }
        if (options.help) {
            ShowHelp();
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

int WINAPI SetVar(const wchar_t *name, const wchar_t *value) {
    if (!name) {
        return 0;
    }
    try {
        const bool stored = SetVariable(name, value ? value : L"");
        // Comes after the store, so that tasks started from here find the new value. For
        // QKDLGRICHTEXT in a silent run the unattended tasks are carried out before SetVar
        // returns.
        NoteVariableSet(name);
        return stored ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Stores the value as literal, so references and keys inside it are not expanded. NoteVariableSet
// is not told, so a variable set this way does not start the unattended tasks.
int WINAPI SetVarLiteral(const wchar_t *name, const wchar_t *value) {
    if (!name) {
        return 0;
    }
    try {
        return SetVariable(name, value ? value : L"", true) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Null comes back both for a null expression and for a failure, so the caller has to test the
// result before reading it.
const wchar_t *WINAPI EvalVar(const wchar_t *expression) {
    if (!expression) {
        return nullptr;
    }
    try {
        return ExpandIntoSharedText(expression);
    } catch (...) {
        return nullptr;
    }
}

int WINAPI EvalVarBuf(const wchar_t *expression, wchar_t *buffer, int bufferBytes) {
    if (!buffer || bufferBytes < static_cast<int>(sizeof(wchar_t))) {
        return 0;
    }
    // The size arrives in bytes while CopyCut counts units: 520 bytes give a capacity of 260, and
    // an odd byte at the end is left unused.
    const size_t capacity = static_cast<size_t>(bufferBytes) / sizeof(wchar_t);
    try {
        const std::wstring text = expression ? ExpandExpression(expression) : std::wstring();
        return static_cast<int>(CopyCut(text, buffer, capacity));
    } catch (...) {
        // There is room for the terminator, because buffers below one unit were turned away above.
        buffer[0] = L'\0';
        return 0;
    }
}

int WINAPI ShowDialogBox(const wchar_t *dialogName, PageProcedure procedure) {
    // An exception still pending from an earlier page is raised before the new page opens;
    // otherwise the program would meet it only after one more page.
    RaiseAgain(TakePendingPageException());
    unsigned long code = 0;
    const int result = ShowDialogBoxUnraised(dialogName, procedure, &code);
    RaiseAgain(code);
    return result;
}

HWND WINAPI ShowProgressBox(PageProcedure procedure) {
    // Stands before the try block, so the exception reaches the program and is not turned into a
    // null window.
    RaiseAgain(TakePendingPageException());
    try {
        return StartProgressPage(procedure);
    } catch (...) {
        return nullptr;
    }
}

HWND WINAPI QKDlgGetDlgItem(HWND page, int controlId) {
    return GetDlgItem(page, controlId);
}

// Bad arguments and exceptions both give 1, the result for a file that goes on unchanged, so a
// failure here does not leave a file out.
int WINAPI CheckFileProp(int, wchar_t *path, int pathBytes) {
    if (!path || pathBytes < static_cast<int>(sizeof(wchar_t))) {
        return 1;
    }
    try {
        return CheckFileAgainstRules(path, static_cast<size_t>(pathBytes) / sizeof(wchar_t));
    } catch (...) {
        return 1;
    }
}

int WINAPI LogEvent(const wchar_t *text) {
    if (!text) {
        return 0;
    }
    try {
        return WriteRunLog(text) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
