/*
 * Holds the one state that the double's exports, pages and progress thread share, and fills it
 * from the environment and a script file. The first library call loads it through EnsureLoaded;
 * later changes to the environment count only after ReloadDouble. Script lines become variables,
 * file rules and queues of dialogs and progress runs, which the pages then take from the front.
 * Code that touches the state while other threads may run does so under its lock, which Expand
 * expects to be held and LogLine takes itself.
 */
#include "double_state.h"

#include <shlobj.h>
#include <wctype.h>

#include "tests/support/test_text.h"
#include "zuduve/expand.h"
#include "zuduve/text_utf.h"

namespace {

// An unset and an empty variable both give an empty string. When the text fits, the call returns
// its length without the terminator; otherwise it returns the size needed with it. So 1023
// characters fit the small buffer, and 1024 give 1025 and take the second call.
std::wstring EnvironmentText(const wchar_t *name) {
    wchar_t small[1024];
    DWORD length = GetEnvironmentVariableW(name, small, 1024);
    if (length == 0) {
        return std::wstring();
    }
    if (length < 1024) {
        return std::wstring(small, length);
    }
    std::wstring text(length, L'\0');
    length = GetEnvironmentVariableW(name, &text[0], length);
    text.resize(length);
    return text;
}

// Splits at blanks; a double-quoted run (quotes removed) keeps its blanks.
std::vector<std::wstring> Tokens(const std::wstring &line) {
    // Quotes may begin inside a token: var A="b c"d gives the tokens "var" and "A=b cd". A pair of
    // quotes with nothing between them gives an empty token.
    std::vector<std::wstring> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && iswspace(line[i])) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::wstring token;
        while (i < line.size() && !iswspace(line[i])) {
            if (line[i] == L'"') {
                size_t close = line.find(L'"', i + 1);
                // An unclosed quote runs to the end of the line; the position then lies past the
                // end, which stops both loops.
                if (close == std::wstring::npos) {
                    close = line.size();
                }
                token.append(line, i + 1, close - i - 1);
                i = close + 1;
            } else {
                token.push_back(line[i++]);
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

// Splits at the first equals sign, so "A=b=c" gives "A" and "b=c". A token without one, or with no
// name before it, is refused.
bool SplitAssignment(const std::wstring &token, std::wstring *name, std::wstring *value) {
    size_t equals = token.find(L'=');
    if (equals == std::wstring::npos || equals == 0) {
        return false;
    }
    *name = token.substr(0, equals);
    *value = token.substr(equals + 1);
    return true;
}

// Finds the number after a word: "progress cancel-after 3" gives 3. A missing word, or one with
// nothing after it, gives 0, which the progress page treats as no action.
int AfterCount(const std::vector<std::wstring> &tokens, const wchar_t *word) {
    for (size_t i = 1; i + 1 < tokens.size(); ++i) {
        if (tokens[i] == word) {
            return _wtoi(tokens[i + 1].c_str());
        }
    }
    return 0;
}

void ParseScriptLine(DoubleState &state, const std::wstring &line) {
    std::vector<std::wstring> tokens = Tokens(line);
    if (tokens.empty() || tokens[0][0] == L'#') {
        return;
    }
    const std::wstring &kind = tokens[0];
    std::wstring name, value;
    if (kind == L"var" || kind == L"pin") {
        for (size_t i = 1; i < tokens.size(); ++i) {
            if (SplitAssignment(tokens[i], &name, &value)) {
                // Stored directly and not through SetVar, so script values are not logged, and a
                // later line for the same name wins.
                state.variables[name] = value;
                if (kind == L"pin") {
                    // Marks the name so that SetVar leaves it alone; only the key is looked at
                    // there.
                    state.pinned[name] = value;
                }
            }
        }
    } else if (kind == L"checkfileprop") {
        // Needs a pattern and a result; the replacement path is optional. A shorter line is
        // dropped without a log entry.
        if (tokens.size() >= 3) {
            FilePropRule rule{tokens[1], _wtoi(tokens[2].c_str()),
                              tokens.size() >= 4 ? tokens[3] : std::wstring()};
            state.filePropRules.push_back(rule);
        }
    } else if (kind == L"progress") {
        state.progressScripts.push_back(ProgressScript{AfterCount(tokens, L"cancel-after"),
                                                       AfterCount(tokens, L"request-after"),
                                                       AfterCount(tokens, L"fault-after")});
    } else if (kind == L"crash") {
        // The empty name is the sign by which RunScriptedDialog knows a crash.
        state.dialogs.push_back(DialogScript{std::wstring(), {L"crash"}});
    } else {
        // Any other first word is taken as a dialog name and the rest as its steps: "dlgwizfinal
        // check:6=1 1" ticks box 6, then presses button 1. A misspelt keyword therefore ends up as
        // a dialog that matches no page.
        DialogScript dialog{kind, std::vector<std::wstring>(tokens.begin() + 1, tokens.end())};
        state.dialogs.push_back(dialog);
    }
}

void LoadScript(DoubleState &state, const std::wstring &path) {
    std::string bytes;
    if (path.empty() || !ReadWholeFile(path, &bytes)) {
        return;
    }
    // The byte order mark must go, or it would stick to the first word and that line would not be
    // recognised.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bytes.erase(0, 3);
    }
    std::wstring text = Utf8ToWide(bytes);
    size_t start = 0;
    // Text that ends in a line break gives one more, empty line, which ParseScriptLine ignores.
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') {
            line.pop_back();
        }
        ParseScriptLine(state, line);
        start = end + 1;
    }
}

// The library's own expansion over the double's variables (names exactly)
// and the English texts of the library's language file.
class DoubleSource : public ExpansionSource {
  public:
    // Keeps a reference and no copy, so the state must outlive the source and stay locked while it
    // is used.
    explicit DoubleSource(const DoubleState &state) : state_(state) {}

    bool FindVariable(const std::wstring &name, std::wstring *value) const override {
        auto found = state_.variables.find(name);
        if (found == state_.variables.end()) {
            return false;
        }
        *value = found->second;
        return true;
    }

    // The key must already be in lower case, since the lookup itself is exact.
    bool FindText(const std::wstring &lowerKey, std::wstring *text) const override {
        const LanguageTexts *language = ChooseLanguage(state_.languages, 1033, std::wstring());
        if (!language) {
            return false;
        }
        auto found = language->texts.find(lowerKey);
        if (found == language->texts.end()) {
            return false;
        }
        *text = found->second;
        return true;
    }

  private:
    const DoubleState &state_;
};

// The library's language file from the source tree, whatever folder the
// double was copied to.
void LoadLanguages(DoubleState &state) {
    state.languages.clear();
    std::string content;
    DataError error;
    if (!ReadWholeFile(RUNTIME_DOUBLE_DATA_DIR L"/qklng.dat", &content) ||
        !ParseLanguageFile(content, &state.languages, &error)) {
        // Drops whatever was read before an error, so a broken file gives no texts at all instead
        // of some.
        state.languages.clear();
    }
}

}  // namespace

DoubleState &Double() {
    static DoubleState state;
    // Ties the lock's setup to the first call: it runs once, after the state is constructed and
    // before anyone gets the reference.
    static bool ready = (InitializeCriticalSection(&state.lock), true);
    (void)ready;
    return state;
}

// Empties the variables, queues and rules, then fills them anew. EvalVar's last result is left
// alone, so a pointer handed out earlier stays good across a reset.
void ReloadDouble() {
    DoubleState &state = Double();
    state.variables.clear();
    state.pinned.clear();
    state.dialogs.clear();
    state.progressScripts.clear();
    state.filePropRules.clear();
    state.faultArmed = false;
    state.logPath = EnvironmentText(L"RUNTIME_DOUBLE_LOG");
    std::wstring documents = EnvironmentText(L"RUNTIME_DOUBLE_MYDOCDIR");
    if (documents.empty()) {
        wchar_t folder[MAX_PATH] = L"";
        if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, folder))) {
            documents = folder;
        }
    }
    // Set before the script is read, so a "var" or "pin" line for MYDOCDIR overrides it.
    state.variables[L"MYDOCDIR"] = documents;
    LoadLanguages(state);
    LoadScript(state, EnvironmentText(L"RUNTIME_DOUBLE_SCRIPT"));
    state.loaded = true;
}

void EnsureLoaded() {
    if (!Double().loaded) {
        ReloadDouble();
    }
}

// Without a log path it does nothing. The file is opened and closed for each line, so an entry is
// already handed over when a scripted crash follows.
void LogLine(const std::wstring &line) {
    DoubleState &state = Double();
    EnterCriticalSection(&state.lock);
    if (!state.logPath.empty()) {
        HANDLE file =
            CreateFileW(state.logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            std::string bytes = Narrow(line);
            bytes.push_back('\n');
            DWORD written = 0;
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    LeaveCriticalSection(&state.lock);
}

// The caller must hold the lock, because the source reads the live variables.
std::wstring Expand(const std::wstring &text) {
    return ExpandText(text, DoubleSource(Double()));
}

void RaiseAccessViolation() {
    // The pointer itself is volatile, so the compiler cannot assume it is null and drop or change
    // the write.
    int *volatile target = nullptr;
    *target = 1;
    // If a handler lets execution go on, the exception is raised again, so callers can count on
    // this not returning.
    for (;;) {
        RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
    }
}

void FaultIfArmed() {
    DoubleState &state = Double();
    EnterCriticalSection(&state.lock);
    bool armed = state.faultArmed;
    // Read and cleared in one locked step, so one arming gives one fault.
    state.faultArmed = false;
    LeaveCriticalSection(&state.lock);
    // Raised only after the lock is released; a handler that leaves this frame would otherwise
    // leave it held, and other threads would hang.
    if (armed) {
        LogLine(L"fault");
        RaiseAccessViolation();
    }
}
