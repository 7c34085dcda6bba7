#include "double_state.h"

#include <shlobj.h>
#include <wctype.h>

namespace {

struct KeyText {
    const wchar_t *key;
    const wchar_t *text;
};

// The English texts of the package language; the real library reads them
// from its language file.
const KeyText kKeyTexts[] = {
    {L"Next", L"&Next >"},
    {L"Back", L"< &Back"},
    {L"Cancel", L"Cancel"},
    {L"Close", L"&Close"},
    {L"Browse", L"B&rowse..."},
    {L"WizReadmeTitle", L"Readme Information"},
    {L"WizReadmeDesc", L"Please read the following important information:"},
    {L"BrowseFolders",
     L"Please select the destination folder where the package should extract the files:"},
    {L"WizDirTitle", L"Destination Folder for Files"},
    {L"AskBrowseFolders", L"Please select the destination folder:"},
    {L"FolderWarning", L"You must specify a destination folder before continuing!"},
    {L"Extracting", L"Extracting %EXTNAME%..."},
    {L"ErrorUnpacking", L"An unexpected error occurred while unpacking file(s). Error code:"},
    {L"askcancelext", L"Do you really want to abort the extraction process?"},
    {L"Location", L"Location:"},
    {L"Bytes", L"bytes"},
    {L"Modified", L"modified:"},
    {L"errorcreatefile", L"Cannot open file for writing: "},
    {L"errorwritefile", L"Cannot write data to file: "},
    {L"errorunsafename",
     L"The archive holds a file name that would be written outside the destination folder: "},
    {L"Confirmreplace", L"Confirm File Replace"},
    {L"Confirmreplaceintro",
     L"There is already a file with the same name in the destination folder"},
    {L"Confirmreplaceask", L"Would you like to replace the existing file"},
    {L"Confirmreplaceaskn", L"with this one?"},
    {L"Overwriteit", L"Yes, overwrite it"},
    {L"Skipit", L"No, skip it"},
    {L"Stop", L"S&top"},
    {L"Dothisconflicts", L"Do this for all conflicts"},
};

constexpr int kMaxExpansionDepth = 16;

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

std::wstring FromUtf8(const std::string &bytes) {
    if (bytes.empty()) {
        return std::wstring();
    }
    int units =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(units, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], units);
    return text;
}

std::string ToUtf8(const std::wstring &text) {
    if (text.empty()) {
        return std::string();
    }
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string out(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], bytes,
                        nullptr, nullptr);
    return out;
}

bool ReadWholeFile(const std::wstring &path, std::string *bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
        bytes->append(chunk, got);
    }
    CloseHandle(file);
    return true;
}

// Splits at blanks; a double-quoted run (quotes removed) keeps its blanks.
std::vector<std::wstring> Tokens(const std::wstring &line) {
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

bool SplitAssignment(const std::wstring &token, std::wstring *name, std::wstring *value) {
    size_t equals = token.find(L'=');
    if (equals == std::wstring::npos || equals == 0) {
        return false;
    }
    *name = Upper(token.substr(0, equals));
    *value = token.substr(equals + 1);
    return true;
}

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
                state.variables[name] = value;
                if (kind == L"pin") {
                    state.pinned[name] = value;
                }
            }
        }
    } else if (kind == L"checkfileprop") {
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
        state.dialogs.push_back(DialogScript{std::wstring(), {L"crash"}});
    } else {
        DialogScript dialog{kind, std::vector<std::wstring>(tokens.begin() + 1, tokens.end())};
        state.dialogs.push_back(dialog);
    }
}

void LoadScript(DoubleState &state, const std::wstring &path) {
    std::string bytes;
    if (path.empty() || !ReadWholeFile(path, &bytes)) {
        return;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bytes.erase(0, 3);
    }
    std::wstring text = FromUtf8(bytes);
    size_t start = 0;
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

const wchar_t *FindKeyText(const std::wstring &word) {
    for (const KeyText &entry : kKeyTexts) {
        if (_wcsicmp(entry.key, word.c_str()) == 0) {
            return entry.text;
        }
    }
    return nullptr;
}

bool IsNameCharacter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
           c == L'_';
}

bool IsLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

std::wstring ExpandAt(const std::wstring &text, int depth) {
    if (depth > kMaxExpansionDepth) {
        return text;
    }
    DoubleState &state = Double();
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        wchar_t c = text[i];
        if (c == L'%') {
            size_t close = text.find(L'%', i + 1);
            if (close != std::wstring::npos && close > i + 1) {
                std::wstring name = text.substr(i + 1, close - i - 1);
                bool valid = true;
                for (wchar_t n : name) {
                    valid = valid && IsNameCharacter(n);
                }
                auto found = valid ? state.variables.find(Upper(name)) : state.variables.end();
                if (found != state.variables.end()) {
                    out += ExpandAt(found->second, depth + 1);
                    i = close + 1;
                    continue;
                }
            }
            out.push_back(c);
            ++i;
        } else if (c == L'#' && i + 1 < text.size() && IsLetter(text[i + 1])) {
            size_t end = i + 1;
            while (end < text.size() && IsLetter(text[end])) {
                ++end;
            }
            std::wstring word = text.substr(i + 1, end - i - 1);
            const wchar_t *keyText = FindKeyText(word);
            if (keyText) {
                out += ExpandAt(keyText, depth + 1);
            } else {
                out.append(text, i, end - i);
            }
            i = end;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

}  // namespace

DoubleState &Double() {
    static DoubleState state;
    static bool ready = (InitializeCriticalSection(&state.lock), true);
    (void)ready;
    return state;
}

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
    state.variables[L"MYDOCDIR"] = documents;
    LoadScript(state, EnvironmentText(L"RUNTIME_DOUBLE_SCRIPT"));
    state.loaded = true;
}

void EnsureLoaded() {
    if (!Double().loaded) {
        ReloadDouble();
    }
}

void LogLine(const std::wstring &line) {
    DoubleState &state = Double();
    EnterCriticalSection(&state.lock);
    if (!state.logPath.empty()) {
        HANDLE file =
            CreateFileW(state.logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            std::string bytes = ToUtf8(line);
            bytes.push_back('\n');
            DWORD written = 0;
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    LeaveCriticalSection(&state.lock);
}

std::wstring Upper(const std::wstring &text) {
    std::wstring out = text;
    for (wchar_t &c : out) {
        c = static_cast<wchar_t>(towupper(c));
    }
    return out;
}

std::wstring Expand(const std::wstring &text) {
    return ExpandAt(text, 0);
}

bool WildcardMatch(const wchar_t *pattern, const wchar_t *text) {
    if (*pattern == L'\0') {
        return *text == L'\0';
    }
    if (*pattern == L'*') {
        for (const wchar_t *rest = text;; ++rest) {
            if (WildcardMatch(pattern + 1, rest)) {
                return true;
            }
            if (*rest == L'\0') {
                return false;
            }
        }
    }
    if (*text == L'\0') {
        return false;
    }
    if (*pattern == L'?' || towlower(*pattern) == towlower(*text)) {
        return WildcardMatch(pattern + 1, text + 1);
    }
    return false;
}

void RaiseAccessViolation() {
    int *volatile target = nullptr;
    *target = 1;
    for (;;) {
        RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
    }
}

void FaultIfArmed() {
    DoubleState &state = Double();
    EnterCriticalSection(&state.lock);
    bool armed = state.faultArmed;
    state.faultArmed = false;
    LeaveCriticalSection(&state.lock);
    if (armed) {
        LogLine(L"fault");
        RaiseAccessViolation();
    }
}
