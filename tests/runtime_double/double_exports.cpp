// The eight operations of the runtime library, as the double answers them,
// and ResetRuntimeDouble for tests that run several scripts in one process.
#include <string>

#include "double_state.h"
#include "zuduve/file_rules.h"
#include "zuduve/text_utf.h"

namespace {

// Holds the double's lock for a scope. The lock is a critical section, so the same thread may
// enter it again, and each entry needs its own leave.
class Locked {
  public:
    Locked() { EnterCriticalSection(&Double().lock); }
    ~Locked() { LeaveCriticalSection(&Double().lock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

}  // namespace

extern "C" {

// Has no FaultIfArmed, like the dialog, progress box and log calls: an armed fault waits for the
// next variable, control or file call.
int WINAPI InitSFX(HINSTANCE) {
    EnsureLoaded();
    LogLine(L"InitSFX");
    return 1;
}

int WINAPI SetVar(const wchar_t *name, const wchar_t *value) {
    EnsureLoaded();
    FaultIfArmed();
    std::wstring key = name ? name : L"";
    std::wstring text = value ? value : L"";
    // Logged before the pin is looked at, so the log shows what the program tried to set even when
    // a pinned name keeps its script value.
    LogLine(L"SetVar " + key + L"=" + text);
    Locked lock;
    DoubleState &state = Double();
    if (state.pinned.count(key) == 0) {
        state.variables[key] = text;
    }
    return 1;
}

const wchar_t *WINAPI EvalVar(const wchar_t *expression) {
    EnsureLoaded();
    FaultIfArmed();
    Locked lock;
    DoubleState &state = Double();
    // The result is kept in the state because the caller gets a bare pointer. The text is good
    // until the next EvalVar replaces it.
    state.evalResult = Expand(expression ? expression : L"");
    return state.evalResult.c_str();
}

int WINAPI EvalVarBuf(const wchar_t *expression, wchar_t *buffer, int bufferBytes) {
    EnsureLoaded();
    FaultIfArmed();
    // The size comes in bytes: a buffer of 6 bytes holds 3 units, the terminator included.
    int units = bufferBytes / static_cast<int>(sizeof(wchar_t));
    if (!buffer || units <= 0) {
        return 0;
    }
    std::wstring text;
    {
        Locked lock;
        text = Expand(expression ? expression : L"");
    }
    CopyCut(text, buffer, static_cast<size_t>(units));
    return 1;
}

int WINAPI ShowDialogBox(const wchar_t *dialogName, PageProcedure procedure) {
    EnsureLoaded();
    return RunScriptedDialog(dialogName, procedure);
}

HWND WINAPI ShowProgressBox(PageProcedure procedure) {
    EnsureLoaded();
    LogLine(L"ShowProgressBox");
    return OpenProgressPage(procedure);
}

HWND WINAPI QKDlgGetDlgItem(HWND page, int controlId) {
    EnsureLoaded();
    FaultIfArmed();
    return GetDlgItem(page, controlId);
}

int WINAPI CheckFileProp(int, wchar_t *path, int pathBytes) {
    EnsureLoaded();
    FaultIfArmed();
    std::wstring original = path ? path : L"";
    int result = 1;
    std::wstring replacement;
    {
        Locked lock;
        // Rules are tried in script order and the first match decides. Without a match the result
        // stays 1 and the path is left alone.
        for (const FilePropRule &rule : Double().filePropRules) {
            if (MatchesPattern(rule.pattern, original)) {
                result = rule.result;
                replacement = rule.replacement;
                break;
            }
        }
    }
    int units = pathBytes / static_cast<int>(sizeof(wchar_t));
    // Only a redirect writes to the caller's buffer. The replacement is cut to leave room for the
    // terminator: 520 bytes are 260 units, so at most 259 are copied.
    if (result == kFilePropRedirected && path && units > 0) {
        size_t count =
            replacement.size() < static_cast<size_t>(units - 1) ? replacement.size() : units - 1;
        replacement.copy(path, count);
        path[count] = L'\0';
    }
    LogLine(L"CheckFileProp " + original + L" -> " + std::to_wstring(result));
    return result;
}

// The run's log line, into the double's own log.
int WINAPI LogEvent(const wchar_t *text) {
    EnsureLoaded();
    LogLine(std::wstring(L"log ") + (text ? text : L""));
    return 1;
}

// Forgets every variable and script line and reads the environment anew.
void WINAPI ResetRuntimeDouble() {
    // Held over the whole reload, so a thread that waits for the lock does not see half-cleared
    // variables or queues.
    Locked lock;
    ReloadDouble();
}

}  // extern "C"
