/*
 * Keeps variables, command-line overrides and parsed data files in one global state and answers
 * lookups from it. Public functions take the lock and then use helpers, the ones named Locked
 * among them, that expect it to be held; the lock is not recursive, so code holding it must not
 * call a public function. Expansion reads the state through StoreSource. The data files are read
 * once, from the folder known at that moment, so QKSFXPATH has to be set before the first call
 * that loads them.
 */
#include "zuduve/runtime_state.h"

#include <windows.h>
#include <shlobj.h>

#include <map>
#include <set>

#include "zuduve/expand.h"
#include "zuduve/file_rules.h"
#include "zuduve/language_file.h"
#include "zuduve/package_defaults.h"
#include "zuduve/run_log.h"
#include "zuduve/system_library.h"
#include "zuduve/text_utf.h"

namespace {

struct RuntimeState {
    std::map<std::wstring, std::wstring> variables;
    // SetVariable tests only whether a name is present here; the value in effect is the one in
    // `variables`, so both maps are written together.
    std::map<std::wstring, std::wstring> forced;
    // The command line's replacements are the user's own text (literal);
    // the package's defaults are templates such as %MYDOCDIR%\Firmware.
    struct Replacement {
        std::wstring value;
        bool literal = false;
    };
    // Each entry is used up by the first SetVariable for its name; until then the name itself
    // stays unset.
    std::map<std::wstring, Replacement> firstValueReplacements;
    std::set<std::wstring> literal;
    bool pagesCancelled = false;

    // Set before the first read, so a failed load is not tried again either.
    bool dataAttempted = false;
    bool dataOk = false;
    DataError dataError;
    std::vector<LanguageTexts> languages;
    std::vector<DialogDef> dialogs;
    std::vector<FileRule> fileRules;
    bool hasTaskFile = false;
    std::vector<PackageTask> tasks;
    std::vector<int> unattendedTasks;
    std::set<OnceStep> stepsTaken;
    std::vector<std::wstring> reportedErrors;

    std::wstring documentsFolder;
    // Remembers that the lookup was made, even when it failed and left the folder empty.
    bool documentsLooked = false;
    std::wstring sharedText;
};

SRWLOCK stateLock = SRWLOCK_INIT;
// Empty containers allocate nothing, so the state costs nothing until the
// program first sets a variable.
RuntimeState runtimeState;

RuntimeState &State() {
    return runtimeState;
}

// Holds the state's lock for the life of a scope. A second Locked on the same thread would wait
// for itself forever.
class Locked {
  public:
    Locked() { AcquireSRWLockExclusive(&stateLock); }
    ~Locked() { ReleaseSRWLockExclusive(&stateLock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

std::wstring DocumentsFolder(RuntimeState &state) {
    if (!state.documentsLooked) {
        state.documentsLooked = true;
        typedef HRESULT(WINAPI * KnownFolderPathProc)(REFKNOWNFOLDERID folder, DWORD flags,
                                                      HANDLE token, PWSTR * path);
        static const KnownFolderPathProc knownFolderPath =
            SystemLibraryFunction<KnownFolderPathProc>(L"shell32.dll", "SHGetKnownFolderPath");
        // The shell allocates the string, so it is copied and then freed here; CoTaskMemFree
        // accepts the null left by a failed lookup.
        PWSTR path = nullptr;
        if (knownFolderPath != nullptr &&
            SUCCEEDED(knownFolderPath(FOLDERID_Documents, 0, nullptr, &path)) && path) {
            state.documentsFolder = path;
        }
        CoTaskMemFree(path);
    }
    return state.documentsFolder;
}

// Gives the expander its view of the state. It keeps references and takes no lock, so it may live
// only while the caller holds one.
class StoreSource : public ExpansionSource {
  public:
    explicit StoreSource(RuntimeState &state, const wchar_t *languageName = nullptr)
        : state_(state), languageName_(languageName) {}

    bool FindVariable(const std::wstring &name, std::wstring *value) const override {
        // The override changes only the SELLANG reference. CurrentLanguage does not look at it, so
        // text keys still come from the run's own language.
        if (languageName_ && name == L"SELLANG") {
            *value = languageName_;
            return true;
        }
        auto it = state_.variables.find(name);
        if (it != state_.variables.end()) {
            *value = it->second;
            return true;
        }
        // Reached only when the store has no MYDOCDIR, so a value the program set wins over the
        // shell's folder.
        if (name == L"MYDOCDIR") {
            *value = DocumentsFolder(state_);
            return !value->empty();
        }
        return false;
    }

    bool IsLiteral(const std::wstring &name) const override {
        return state_.literal.count(name) != 0;
    }

    bool FindText(const std::wstring &lowerKey, std::wstring *text) const override {
        const LanguageTexts *language = CurrentLanguage();
        if (!language) {
            return false;
        }
        auto it = language->texts.find(lowerKey);
        if (it == language->texts.end()) {
            return false;
        }
        *text = it->second;
        return true;
    }

    // The returned pointer leads into `languages` and is good only while the lock is held.
    // QKLANGID is read as stored, and _wtoi turns text without a leading number into 0.
    const LanguageTexts *CurrentLanguage() const {
        int id = 1033;
        std::wstring name;
        auto it = state_.variables.find(L"QKLANGID");
        if (it != state_.variables.end()) {
            id = _wtoi(it->second.c_str());
        }
        it = state_.variables.find(L"SELLANG");
        if (it != state_.variables.end()) {
            name = it->second;
        }
        return ChooseLanguage(state_.languages, id, name);
    }

  private:
    RuntimeState &state_;
    const wchar_t *languageName_;
};

std::wstring ModuleFolder() {
    HMODULE module = nullptr;
    // Asking by the address of this function finds the module that contains it, which in a DLL is
    // not the program's own file. The reference count is left alone, so there is no handle to
    // release.
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ModuleFolder), &module);
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(module, path, ARRAYSIZE(path));
    // A result as long as the buffer means the path was cut off; an empty folder is returned
    // rather than a wrong one.
    if (n == 0 || n >= ARRAYSIZE(path)) {
        return L"";
    }
    std::wstring folder(path, n);
    size_t slash = folder.find_last_of(L"\\/");
    // The slash is kept: C:\pkg\lib.dll gives C:\pkg\, ready for a file name to be added.
    return slash == std::wstring::npos ? L"" : folder.substr(0, slash + 1);
}

std::wstring DataFolderLocked(RuntimeState &state) {
    // QKSFXPATH is taken as stored, with no references expanded.
    auto it = state.variables.find(L"QKSFXPATH");
    std::wstring folder = it != state.variables.end() ? it->second : ModuleFolder();
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') {
        folder += L'\\';
    }
    return folder;
}

bool LoadOne(const std::wstring &folder, const wchar_t *name, bool optional, std::string *content,
             DataError *error) {
    if (ReadWholeFile(folder + name, content)) {
        return true;
    }
    // An optional file that is absent counts as empty, but one that exists and cannot be read is
    // still an error. The buffer has to be cleared because LoadDataLocked reuses it, and the
    // previous file's text would otherwise be parsed again.
    if (optional && GetFileAttributesW((folder + name).c_str()) == INVALID_FILE_ATTRIBUTES) {
        content->clear();
        return true;
    }
    error->file = name;
    error->line = 0;
    error->problem = L"the file is missing or cannot be read (" + folder + name + L")";
    return false;
}

void LoadDataLocked(RuntimeState &state) {
    if (state.dataAttempted) {
        return;
    }
    state.dataAttempted = true;
    const std::wstring folder = DataFolderLocked(state);
    std::string content;
    PackageDefaults defaults;
    DataError &error = state.dataError;
    // The chain stops at the first failure, so `error` describes that file and later ones are not
    // read. Each file is parsed before the next load because all of them share `content`.
    state.dataOk = LoadOne(folder, L"qklng.dat", false, &content, &error) &&
                   ParseLanguageFile(content, &state.languages, &error) &&
                   LoadOne(folder, L"qkdlg.dat", false, &content, &error) &&
                   ParseDialogFile(content, &state.dialogs, &error) &&
                   LoadOne(folder, L"qkfprop.dat", true, &content, &error) &&
                   ParseFileRules(content, &state.fileRules, &error) &&
                   LoadOne(folder, L"qkpkg.dat", true, &content, &error) &&
                   ParsePackageDefaults(content, &defaults, &error) &&
                   LoadOne(folder, L"qktasks.dat", true, &content, &error) &&
                   ParsePackageTasks(content, &state.tasks, &error);
    // Kept apart from `tasks`, since a missing file and an empty one both reach the parser as
    // empty text.
    state.hasTaskFile =
        GetFileAttributesW((folder + L"qktasks.dat").c_str()) != INVALID_FILE_ATTRIBUTES;
    if (state.dataOk) {
        for (const auto &[name, value] : defaults) {
            // The command line's replacement wins; a variable the program
            // has set already keeps its value.
            if (!state.variables.count(name)) {
                // emplace does not touch an existing entry, which is how a destination from the
                // command line survives a default for DESTPATH.
                state.firstValueReplacements.emplace(name, RuntimeState::Replacement{value, false});
            }
        }
    }
    if (!state.dataOk) {
        // A damaged file must not leave half its neighbours in use.
        state.dialogs.clear();
        state.fileRules.clear();
        state.tasks.clear();
        state.hasTaskFile = false;
        // When another file is at fault the languages stay loaded, so ReportDataError can still
        // find its #ErrorDataFile text.
        if (error.file != L"qklng.dat") {
            return;
        }
        state.languages.clear();
    }
}

// Keys expand once the data can be found: after InitSFX, or as soon as the
// program has named the staging folder.
void LoadDataIfPossibleLocked(RuntimeState &state) {
    // Loading before the folder is named would use the module's folder, and that outcome would
    // then be final. Functions that cannot work without the data call LoadDataLocked directly
    // instead.
    if (!state.dataAttempted && state.variables.count(L"QKSFXPATH")) {
        LoadDataLocked(state);
    }
}

}  // namespace

bool SetVariable(const std::wstring &name, const std::wstring &value, bool literal) {
    if (name.empty()) {
        return false;
    }
    Locked lock;
    RuntimeState &state = State();
    // The new value is dropped, yet the result is true: false is kept for an empty name.
    if (state.forced.count(name)) {
        return true;
    }
    auto pending = state.firstValueReplacements.find(name);
    // If C:\A is pending for DESTPATH and the program sets C:\B, C:\A is stored; a later C:\C is
    // stored as given. The replacement brings its own literal flag, and the caller's is ignored.
    if (pending != state.firstValueReplacements.end()) {
        state.variables[name] = pending->second.value;
        if (pending->second.literal) {
            state.literal.insert(name);
        } else {
            state.literal.erase(name);
        }
        state.firstValueReplacements.erase(pending);
        return true;
    }
    state.variables[name] = value;
    if (literal) {
        state.literal.insert(name);
    } else {
        // A name that was literal before must lose the mark, or its new value would not be
        // expanded.
        state.literal.erase(name);
    }
    return true;
}

bool GetVariable(const std::wstring &name, std::wstring *value) {
    Locked lock;
    RuntimeState &state = State();
    auto it = state.variables.find(name);
    if (it == state.variables.end()) {
        return false;
    }
    *value = it->second;
    return true;
}

std::wstring ExpandExpression(const std::wstring &expression) {
    Locked lock;
    RuntimeState &state = State();
    LoadDataIfPossibleLocked(state);
    return ExpandText(expression, StoreSource(state));
}

const wchar_t *ExpandIntoSharedText(const std::wstring &expression) {
    Locked lock;
    RuntimeState &state = State();
    LoadDataIfPossibleLocked(state);
    // The string lives in the state because the pointer is used after the lock is released.
    state.sharedText = ExpandText(expression, StoreSource(state));
    return state.sharedText.c_str();
}

void ApplyCommandLine(const CommandLineOptions &options) {
    Locked lock;
    RuntimeState &state = State();
    // Returns before the other options are looked at, so a silent switch, destination or task list
    // given along with help has no effect.
    if (options.help) {
        // Help and nothing else: no silent extraction behind the box.
        state.forced[L"SILENT"] = L"0";
        state.variables[L"SILENT"] = L"0";
        state.pagesCancelled = true;
        return;
    }
    if (options.silent) {
        state.forced[L"SILENT"] = L"1";
        state.variables[L"SILENT"] = L"1";
    }
    if (options.hasDestination) {
        // This takes effect only if it is in place before the program's first SetVariable for
        // DESTPATH. GetVariable does not see the destination until then.
        state.firstValueReplacements[L"DESTPATH"] = {options.destination, true};
    }
    state.unattendedTasks = options.unattendedTasks;
    if (!options.overwriteAnswer.empty()) {
        state.forced[L"SILENTOVERWRITE"] = options.overwriteAnswer;
        state.variables[L"SILENTOVERWRITE"] = options.overwriteAnswer;
    }
}

bool CopyPackageTasks(std::vector<PackageTask> *tasks) {
    Locked lock;
    RuntimeState &state = State();
    LoadDataLocked(state);
    *tasks = state.tasks;
    return state.dataOk && state.hasTaskFile;
}

std::vector<int> UnattendedTaskNumbers() {
    Locked lock;
    return State().unattendedTasks;
}

bool TakeOnceStep(OnceStep step) {
    Locked lock;
    // The insert tests and marks in one step under the lock, so two threads cannot both be told to
    // take the step.
    return State().stepsTaken.insert(step).second;
}

bool PagesCancelledByHelp() {
    Locked lock;
    return State().pagesCancelled;
}

bool PinRunLanguage(const LanguageRequest &request, const std::vector<int> &uiLanguages) {
    Locked lock;
    RuntimeState &state = State();
    LoadDataLocked(state);
    // The choice below indexes the list and needs at least one language. With none, only a run
    // that asked for no particular language counts as a success.
    if (state.languages.empty()) {
        return !request.given;
    }
    std::vector<int> carried;
    std::vector<std::wstring> names;
    // Both lists keep the order of `languages`, so choice.index fits all three.
    for (const LanguageTexts &language : state.languages) {
        carried.push_back(language.id);
        names.push_back(language.name);
    }
    const LanguageChoice choice = ChooseRunLanguage(carried, names, uiLanguages, request);
    const LanguageTexts &chosen = state.languages[choice.index];
    const std::wstring id = DecimalText(chosen.id);
    // Written straight into both maps: SetVariable would refuse a name that is already forced, as
    // on a second call.
    state.forced[L"QKLANGID"] = id;
    state.variables[L"QKLANGID"] = id;
    state.forced[L"SELLANG"] = chosen.name;
    state.variables[L"SELLANG"] = chosen.name;
    return !choice.requestUnknown;
}

bool RunLanguageIsRightToLeft() {
    Locked lock;
    RuntimeState &state = State();
    LoadDataIfPossibleLocked(state);
    const LanguageTexts *language = StoreSource(state).CurrentLanguage();
    return language && IsRightToLeftLanguage(language->id);
}

std::wstring ExpandPageFilePath(const std::wstring &expression) {
    Locked lock;
    RuntimeState &state = State();
    LoadDataIfPossibleLocked(state);
    std::wstring path = ExpandText(expression, StoreSource(state));
    if (path.empty() || GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return path;
    }
    // With %SELLANG%.md and German, a missing German.md leads to English.md if that exists. If
    // neither does, the German path is returned. An expression without SELLANG gives the same path
    // twice and is not looked up again.
    std::wstring english = ExpandText(expression, StoreSource(state, L"English"));
    if (english != path && GetFileAttributesW(english.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return english;
    }
    return path;
}

bool EnsureRuntimeData(DataError *error) {
    Locked lock;
    RuntimeState &state = State();
    LoadDataLocked(state);
    if (!state.dataOk && error) {
        *error = state.dataError;
    }
    return state.dataOk;
}

// Unlike in EnsureRuntimeData, `error` must not be null, as both failures write to it.
bool CopyDialogDefinition(const std::wstring &name, DialogDef *dialog, DataError *error) {
    Locked lock;
    RuntimeState &state = State();
    LoadDataLocked(state);
    if (!state.dataOk) {
        *error = state.dataError;
        return false;
    }
    const DialogDef *found = FindDialog(state.dialogs, name);
    if (!found) {
        error->file = L"qkdlg.dat";
        error->line = 0;
        error->problem = L"no dialog is defined with the name [" + name + L"]";
        return false;
    }
    *dialog = *found;
    return true;
}

int CheckFileAgainstRules(wchar_t *path, size_t capacity) {
    // The rules are copied so the lock can be released first: ExpandExpression, called below and
    // handed to ApplyFileRules, takes it again and would deadlock.
    std::vector<FileRule> rules;
    {
        Locked lock;
        RuntimeState &state = State();
        LoadDataLocked(state);
        rules = state.fileRules;
    }
    if (rules.empty()) {
        // Without rules the answer is 1 and the path buffer is left untouched.
        return 1;
    }
    const std::wstring destination = ExpandExpression(L"%DESTPATH%");
    return ApplyFileRules(rules, destination, ExpandExpression, path, capacity);
}

void ReportDataError(const DataError &error) {
    std::wstring where = error.file;
    if (error.line > 0) {
        where += L", line " + DecimalText(error.line);
    }
    const std::wstring identity = where + L": " + error.problem;
    {
        Locked lock;
        RuntimeState &state = State();
        for (const std::wstring &shown : state.reportedErrors) {
            if (shown == identity) {
                return;
            }
        }
        // Recorded before the box is shown, so the same error arriving from another thread while
        // it is open returns at once.
        state.reportedErrors.push_back(identity);
    }
    std::wstring intro = ExpandExpression(L"#ErrorDataFile");
    // A key with no text comes back unchanged, which is the sign to use the built-in English
    // sentence; the title below is tested the same way.
    if (intro == L"#ErrorDataFile") {
        intro = L"The setup cannot go on: one of its data files is missing or damaged.";
    }
    std::wstring text = intro + L"\n\n" + identity;
    WriteRunLog(L"error: " + text);
    if (ExpandExpression(L"%SILENT%") == L"1") {
        return;
    }
    std::wstring title = ExpandExpression(L"%APPTITLE%");
    if (title == L"%APPTITLE%") {
        title = L"Setup";
    }
    const UINT direction = RunLanguageIsRightToLeft() ? MB_RTLREADING | MB_RIGHT : 0;
    MessageBoxW(nullptr, text.c_str(), title.c_str(),
                MB_ICONERROR | MB_OK | MB_SETFOREGROUND | direction);
}

void ResetRuntimeState() {
    Locked lock;
    // Also clears `dataAttempted`, so the next call that needs the data reads the files again.
    State() = RuntimeState();
}
