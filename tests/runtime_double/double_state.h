// Process-wide state of the runtime library's test double: its log, its
// script and its variable store. Every export takes the lock of this record
// for the time it touches the state; page procedures are called without it.
#pragma once

#include <windows.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "runtime/runtime_api.h"
#include "zuduve/language_file.h"

// One ShowDialogBox answer: the dialog it expects and the steps it performs.
struct DialogScript {
    std::wstring dialogName;  // empty for a line that crashes whatever is shown
    std::vector<std::wstring> steps;
};

struct FilePropRule {
    std::wstring pattern;  // wildcards * and ?, no case
    int result;
    std::wstring replacement;  // written into the buffer when not empty
};

struct ProgressScript {
    int cancelAfter;   // position count after which Cancel (1, 2) is sent; 0 none
    int requestAfter;  // the same for the close request (3, 0)
    int faultAfter;    // position count after which the next library call faults; 0 none
};

struct DoubleState {
    CRITICAL_SECTION lock;
    bool loaded = false;
    std::wstring logPath;
    std::map<std::wstring, std::wstring> variables;  // names exactly as given
    std::map<std::wstring, std::wstring> pinned;     // SetVar leaves these alone
    std::vector<LanguageTexts> languages;            // the library's qklng.dat
    std::deque<DialogScript> dialogs;
    std::deque<ProgressScript> progressScripts;
    std::vector<FilePropRule> filePropRules;
    bool faultArmed = false;  // the next library call raises an access violation
    std::wstring evalResult;  // what EvalVar handed out last
};

DoubleState &Double();

// Reads the environment and the script once; ResetRuntimeDouble reads anew.
void EnsureLoaded();
void ReloadDouble();

// Appends one line (UTF-8, CRLF-free) to RUNTIME_DOUBLE_LOG when it is set.
void LogLine(const std::wstring &line);

// The library's expansion (zuduve/expand.h) of the double's variables and
// the English texts.
std::wstring Expand(const std::wstring &text);

// Raises a genuine access violation (a write through a null pointer that the
// compiler cannot see through), as a faulting page procedure would.
[[noreturn]] void RaiseAccessViolation();

// When the script armed a fault, disarms it and raises the violation.
void FaultIfArmed();

int RunScriptedDialog(const wchar_t *dialogName, PageProcedure procedure);
HWND OpenProgressPage(PageProcedure procedure);

// Logs "controls NAME id:flags..." for the page's children (see README).
void LogControls(HWND page, const std::wstring &name);
