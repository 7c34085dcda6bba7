/*
 * Resolves the library's entry points at run time into one shared `loadedLibrary`, then replays
 * through them the calls that come before any page. LoadLibraryUnderTest has to succeed first,
 * because StartLikeTheProgram calls `setVar` and `initSfx` through that table without checking
 * them for null.
 */
#include "library_fixture.h"

Library loadedLibrary;
const wchar_t kTitle[] = L"Norvik Firmware Package";

namespace {

// Stores the lookup result even when it is null, so a missing export leaves a null slot as well as
// returning false. The step through `void *` avoids the warning some compilers give for a direct
// cast between unrelated function pointer types.
template <typename T>
bool Bind(T *slot, const char *name) {
    *slot =
        reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(loadedLibrary.module, name)));
    return *slot != nullptr;
}

}  // namespace

bool LoadLibraryUnderTest(const std::wstring &path, std::string *problem) {
    loadedLibrary.module = LoadLibraryW(path.c_str());
    if (!loadedLibrary.module) {
        *problem = "cannot load the library";
        return false;
    }
    // The chain stops at the first missing name, so the pointers after it are not looked up.
    const bool bound =
        Bind(&loadedLibrary.initSfx, "InitSFX") && Bind(&loadedLibrary.setVar, "SetVar") &&
        Bind(&loadedLibrary.evalVar, "EvalVar") && Bind(&loadedLibrary.evalVarBuf, "EvalVarBuf") &&
        Bind(&loadedLibrary.showDialogBox, "ShowDialogBox") &&
        Bind(&loadedLibrary.showProgressBox, "ShowProgressBox") &&
        Bind(&loadedLibrary.getDlgItem, "QKDlgGetDlgItem") &&
        Bind(&loadedLibrary.checkFileProp, "CheckFileProp");
    if (!bound) {
        *problem = "the library lacks an operation";
    }
    return bound;
}

void StartLikeTheProgram(const std::wstring &staging) {
    loadedLibrary.setVar(L"APPTITLE", kTitle);
    loadedLibrary.setVar(L"ARCNAME", L"C:\\dl\\setup.exe");
    loadedLibrary.setVar(L"QKSFXPATH", staging.c_str());
    loadedLibrary.setVar(L"CUR", L"C:\\dl");
    loadedLibrary.setVar(L"ARCPATH", L"C:\\dl");
    // A null name yields the handle of the running test executable, not the library's own.
    loadedLibrary.initSfx(GetModuleHandleW(nullptr));
    const wchar_t *seeds[][2] = {
        {L"SILENT", L"0"},
        {L"SELLANG", L"English"},
        {L"QKLANGID", L"1033"},
        {L"QKWIZLABEL", L"Norvik Firmware Extraction Tool"},
        {L"QKDLGNEXTC", L"#Next"},
        {L"DESTPATH", L"%MYDOCDIR%"},
        {L"QKWIZWATERM", L"%QKSFXPATH%\\qkwaterm.png"},
        {L"QKWELCRTF", L"%QKSFXPATH%\\qkwelc%SELLANG%.md"},
        {L"QKWIZHEADER", L"%QKSFXPATH%\\qkheader.png"},
        {L"GQKDLGREADTXT", L"%QKSFXPATH%\\qksread%SELLANG%.md"},
        {L"QKDLGREADCAPT", L"#WizReadmeTitle"},
        {L"QKDLGREADINTRO", L"#WizReadmeDesc"},
        {L"QKDLGNEXT", L"#Next"},
        {L"DLGSELPATH", L"%DESTPATH%"},
        {L"DLGSELPROMPT", L"#BrowseFolders"},
        {L"QKDLGCAPTION", L"#WizDirTitle"},
        {L"DLGSELPROMPT2", L"#AskBrowseFolders"},
        {L"QKDLGRICHTEXT", L"%QKSFXPATH%\\qkfin%SELLANG%.md"},
        {L"QKRUNTASK1C", L"Open the destination folder"},
        {L"QKRUNTASK2C", L"Start the update tool"},
        {L"QKRUNTASK1V", L"1"},
        {L"QKRUNTASK2V", L"1"},
        {L"CURFILE", L"C:\\Out\\fw\\a.bin"},
        {L"CURFILENAME", L"a.bin"},
        {L"QKDLGOVERFILE1", L"a.bin (512 bytes), modified: 07/04/2024 09:05"},
        {L"QKDLGOVERFILE2", L"#Location %CURFILE%"},
        {L"QKDLGOVERFILE3", L"a.bin (1024 bytes), modified: 08/01/2024 17:30"},
    };
    // Values go in as raw templates. With SELLANG as English, `qkwelc%SELLANG%.md` expands to
    // qkwelcEnglish.md, one of the files FillStagingFolder writes.
    for (auto &seed : seeds) {
        loadedLibrary.setVar(seed[0], seed[1]);
    }
}
