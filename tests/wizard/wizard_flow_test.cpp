// The wizard's flow and pages, run in this process against the runtime
// double: scripted page results, the variables it records, the exit code.
#include <gtest/gtest.h>
#include <windows.h>

#include <wchar.h>

#include <string>
#include <vector>

#include "base/launcher_state.h"
#include "double_client.h"
#include "extract/overwrite.h"
#include "runtime/runtime_library.h"
#include "wizard/exit_code.h"
#include "wizard/package_variables.h"
#include "wizard/run_wizard.h"
#include "wizard_test_support.h"

namespace {

// destination is the documents folder without a trailing backslash, so tests append names as
// \b99.bin. Files land there unless the script picks another folder.
struct Flow {
    int exitCode;
    std::wstring destination;
};

// Runs the wizard over the two-file payload with documents in a fresh folder.
Flow RunFlow(const std::wstring &script, const std::wstring &package = L"progress.pkg",
             unsigned imageEnd = 0) {
    // ScratchFolder returns a path ending in a separator; it is cut off because the page and the
    // variables show the folder without one.
    std::wstring documents = ScratchFolder(L"flow-documents");
    documents.pop_back();
    StartRuntimeDouble(script, documents);
    SeedLauncher(PayloadDir() + package, imageEnd);
    // The mode is a global that outlives a run, so it is set again here to keep one test's choice
    // out of the next.
    overwriteMode = kModeAsk;
    // Braced initialisers are evaluated left to right, and the wizard needs the double and the
    // launcher state prepared above.
    return Flow{RunWizard(), documents};
}

// True for folders as well as files; a path that cannot be queried counts as missing.
bool Exists(const std::wstring &path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Next on the three pages before extraction. It ends in a newline so that a line for the final
// page can be appended directly.
const wchar_t kThroughFolder[] = L"dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir 1\n";

// dialogs lists the pages in the order they were shown as name=result, joined by commas. extracted
// stands for two expectations: the payload file exists and the progress box was shown once.
struct StateCase {
    const char *name;
    const wchar_t *script;
    int exitCode;
    const wchar_t *dialogs;
    bool extracted;
};

// In the scripts 1 is Next, 2 Cancel and 3 Back, while abort is logged as result 4. Cancel ends
// with exit code 2 and abort with 3. An unlisted result on the welcome page, such as 9, goes on
// like Next. Back on the final page shows that page again, since the files are already written;
// for the same reason final_abort expects exit code 3 together with extracted files.
const StateCase kStateCases[] = {
    {"welcome_cancel", L"dlgwizwelc 2", 2, L"dlgwizwelc=2", false},
    {"welcome_abort", L"dlgwizwelc abort", 3, L"dlgwizwelc=4", false},
    {"welcome_other_result_goes_on", L"dlgwizwelc end=9\ndlgwizreadme 2", 2,
     L"dlgwizwelc=9,dlgwizreadme=2", false},
    {"readme_cancel", L"dlgwizwelc 1\ndlgwizreadme 2", 2, L"dlgwizwelc=1,dlgwizreadme=2", false},
    {"readme_abort", L"dlgwizwelc 1\ndlgwizreadme abort", 3, L"dlgwizwelc=1,dlgwizreadme=4", false},
    {"readme_back", L"dlgwizwelc 1\ndlgwizreadme 3\ndlgwizwelc 2", 2,
     L"dlgwizwelc=1,dlgwizreadme=3,dlgwizwelc=2", false},
    {"folder_cancel", L"dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir 2", 2,
     L"dlgwizwelc=1,dlgwizreadme=1,dlgwizseldir=2", false},
    {"folder_abort", L"dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir abort", 3,
     L"dlgwizwelc=1,dlgwizreadme=1,dlgwizseldir=4", false},
    {"folder_back", L"dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir 3\ndlgwizreadme 2", 2,
     L"dlgwizwelc=1,dlgwizreadme=1,dlgwizseldir=3,dlgwizreadme=2", false},
    {"final_close", L"dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir 1\ndlgwizfinal 1", 0,
     L"dlgwizwelc=1,dlgwizreadme=1,dlgwizseldir=1,dlgwizfinal=1", true},
    {"final_back_shows_final_again",
     L"dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir 1\ndlgwizfinal 3\ndlgwizfinal 1", 0,
     L"dlgwizwelc=1,dlgwizreadme=1,dlgwizseldir=1,dlgwizfinal=3,dlgwizfinal=1", true},
    {"final_abort", L"dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir 1\ndlgwizfinal abort", 3,
     L"dlgwizwelc=1,dlgwizreadme=1,dlgwizseldir=1,dlgwizfinal=4", true},
};

class WizardStateTable : public ::testing::TestWithParam<StateCase> {};

// Checks the exit code, the page sequence and the effect on disk together, so a run that returns
// the right code by the wrong route still fails.
TEST_P(WizardStateTable, EndsWithItsExitCode) {
    const StateCase &c = GetParam();
    Flow flow = RunFlow(c.script);
    EXPECT_EQ(flow.exitCode, c.exitCode);
    EXPECT_EQ(DialogsShown(), c.dialogs);
    EXPECT_EQ(Exists(flow.destination + L"\\b99.bin"), c.extracted);
    EXPECT_EQ(RuntimeDoubleLogLines(L"ShowProgressBox").size(), c.extracted ? 1u : 0u);
    // The double logs under this word when the script and the pages disagree; without the check a
    // run could reach its exit code by accident.
    EXPECT_TRUE(RuntimeDoubleLogLines(L"script").empty()) << "script mismatch or ran out";
}

// The case name becomes part of the test name, so names must be unique and consist of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Flow, WizardStateTable, ::testing::ValuesIn(kStateCases),
                         [](const ::testing::TestParamInfo<StateCase> &info) {
                             return std::string(info.param.name);
                         });

// The second argument of ControlsLine picks the nth opening of a page, from zero. The script opens
// welcome twice, the readme page three times (after each welcome and after Back from the folder
// page), the folder page twice and the final page twice. Control 3 is Back; its flags start with e
// or d for enabled or disabled, then v for visible.
TEST(WizardFlow, BackDisabledOnlyWhereThePageCounterIsZero) {
    RunFlow(
        L"dlgwizwelc 1\ndlgwizreadme 3\ndlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir 3\n"
        L"dlgwizreadme 1\ndlgwizseldir 1\ndlgwizfinal 3\ndlgwizfinal 1");
    EXPECT_EQ(ControlFlags(ControlsLine(L"dlgwizwelc", 0), 3), L"dv");
    EXPECT_EQ(ControlFlags(ControlsLine(L"dlgwizwelc", 1), 3), L"dv");
    for (size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(ControlFlags(ControlsLine(L"dlgwizreadme", n), 3), L"ev") << n;
    }
    EXPECT_EQ(ControlFlags(ControlsLine(L"dlgwizseldir", 0), 3), L"ev");
    EXPECT_EQ(ControlFlags(ControlsLine(L"dlgwizfinal", 0), 3), L"dv");
    EXPECT_EQ(ControlFlags(ControlsLine(L"dlgwizfinal", 1), 3), L"dv");
}

// C:\typed is entered and the page left with Back. On its second opening field 20 must offer the
// documents folder again, and plain Next must extract there.
TEST(WizardFlow, FolderLeftWithBackIsForgotten) {
    Flow flow = RunFlow(
        L"dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir edit=C:\\typed 3\ndlgwizreadme 1\n"
        L"dlgwizseldir 1\ndlgwizfinal 1");
    EXPECT_EQ(flow.exitCode, 0);
    std::wstring again = ControlsLine(L"dlgwizseldir", 1);
    EXPECT_NE(again.find(L"20:evf=\"" + flow.destination + L"\""), std::wstring::npos) << again;
    EXPECT_TRUE(Exists(flow.destination + L"\\b99.bin"));
}

TEST(WizardFlow, ExtractsIntoTheFolderChosenAndEntersIt) {
    // Nothing here creates the subfolder, so finding a file in it shows that the run made the
    // folder itself.
    std::wstring chosen = ScratchFolder(L"flow-chosen") + L"sub";
    Flow flow = RunFlow(std::wstring(L"dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir \"edit=") +
                        chosen + L"\" 1\ndlgwizfinal 1");
    EXPECT_EQ(flow.exitCode, 0);
    EXPECT_TRUE(Exists(chosen + L"\\b99.bin"));
    // Also rules out a copy in the default folder, which a run that ignored the field would leave.
    EXPECT_FALSE(Exists(flow.destination + L"\\b99.bin"));
    EXPECT_EQ(LastSetVar(L"DLGSELPATH"), chosen);
    // The resolved folder, for the final page and the file rules alike.
    EXPECT_EQ(LastSetVar(L"DESTPATH"), chosen);
    EXPECT_EQ(LastSetVar(L"TOTALEXTFILE"), L"2");
    // The wizard makes the destination the current directory of the process. The comparison
    // ignores case, as Windows paths do.
    wchar_t current[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(_wcsicmp(current, chosen.c_str()), 0) << current;
    // The current directory is shared by the whole test process, and Windows does not let a folder
    // be removed while it is current, so later tests need it moved away.
    SetCurrentDirectoryW(RuntimeDoubleFolder().c_str());
}

// Builds a package with 300 bytes in front of the original and passes 300 as the image end.
// Extraction succeeds only if reading starts from that value instead of from the beginning of the
// file.
TEST(WizardFlow, PayloadOffsetIsImageEndPlusHeader) {
    std::wstring package = ScratchFolder(L"flow-offset") + L"shifted.pkg";
    std::wstring original = PayloadDir() + L"progress.pkg";
    HANDLE in = CreateFileW(original.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    // The buffer is the file size plus 300, filled with M; the read below overwrites all but the
    // first 300 bytes, so the original header now sits at offset 300.
    std::vector<char> bytes(GetFileSize(in, nullptr) + 300, 'M');
    DWORD got = 0;
    ReadFile(in, bytes.data() + 300, static_cast<DWORD>(bytes.size() - 300), &got, nullptr);
    CloseHandle(in);
    HANDLE out = CreateFileW(package.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(out);

    std::wstring documents = ScratchFolder(L"flow-documents");
    documents.pop_back();
    StartRuntimeDouble(L"pin SILENT=1");
    // With the environment variable removed, the documents folder comes from the SetVar call
    // below, which has to follow the start of the double.
    SetEnvironmentVariableW(L"RUNTIME_DOUBLE_MYDOCDIR", nullptr);
    SeedLauncher(package, 300);
    SetVar(L"MYDOCDIR", documents.c_str());
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_TRUE(Exists(documents + L"\\b99.bin"));
}

// The pin holds SILENT at 1 although the wizard itself sets it to 0 while seeding. No page is
// scripted, so showing one would also be a mismatch.
TEST(WizardFlow, SilentShowsNoPageAndExtractsIntoDocuments) {
    Flow flow = RunFlow(L"pin SILENT=1");
    EXPECT_EQ(flow.exitCode, 0);
    EXPECT_EQ(DialogsShown(), L"");
    EXPECT_TRUE(RuntimeDoubleLogLines(L"ShowProgressBox").empty());
    EXPECT_TRUE(RuntimeDoubleLogLines(L"SetVar EXTNAME").empty());
    EXPECT_TRUE(Exists(flow.destination + L"\\b99.bin"));
}

// A flag read once at the start would still be 0 here and the readme page would appear. Instead
// the welcome page is the last one shown, and extraction goes on without a progress box.
TEST(WizardFlow, SilentIsEvaluatedBeforeEachPage) {
    // The library turns silent while the welcome page is open.
    Flow flow = RunFlow(L"dlgwizwelc var:SILENT=1 1");
    EXPECT_EQ(flow.exitCode, 0);
    EXPECT_EQ(DialogsShown(), L"dlgwizwelc=1");
    EXPECT_TRUE(RuntimeDoubleLogLines(L"ShowProgressBox").empty());
    EXPECT_TRUE(Exists(flow.destination + L"\\b99.bin"));
}

// Cancelling on the first page keeps the variables of later steps out of the log. Order and number
// must both match, so a new variable in the seeding needs an entry at its place here.
TEST(WizardFlow, SeedsVariablesInOrder) {
    // Fixes the value copied from the environment, which otherwise depends on the account running
    // the test.
    SetEnvironmentVariableW(L"USERPROFILE", L"C:\\users\\probe");
    RunFlow(L"dlgwizwelc 2");
    std::vector<std::wstring> lines = RuntimeDoubleLogLines(L"SetVar ");
    const wchar_t *expected[] = {
        L"SetVar APPTITLE=Probe Package",
        L"SetVar ARCNAME=" /* prefix only */,
        L"SetVar QKSFXPATH=",
        L"SetVar EXITCODE=0",
        L"SetVar TOTALEXTFILE=0",
        L"SetVar NEEDREBOOT=0",
        L"SetVar SILENT=0",
        L"SetVar SILENTOVERWRITE=overwrite",
        L"SetVar ARCFILEVER=1.0.0.0",
        L"SetVar ARCPRODVER=1.0.0.0",
        L"SetVar USERPROFILE=C:\\users\\probe",
        L"SetVar SELLANG=English",
        L"SetVar QKLANGID=1033",
        L"SetVar VCOMPMAIN=1",
        L"SetVar QKDLGWIZLOOK=1",
        L"SetVar QKWIZLABEL=Norvik Firmware Extraction Tool",
        L"SetVar QKDLGNEXTC=#Next",
        L"SetVar DESTPATH=%MYDOCDIR%",
        L"SetVar QKWIZWATERM=%QKSFXPATH%\\qkwaterm.png",
        L"SetVar QKWELCRTF=%QKSFXPATH%\\qkwelc%SELLANG%.md",
    };
    // Must be an assertion that stops the test: the loop below indexes expected by the number of
    // logged lines.
    ASSERT_EQ(lines.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Compares just the length of the expected text, because the values of ARCNAME and
        // QKSFXPATH depend on where the test runs.
        EXPECT_EQ(lines[i].compare(0, wcslen(expected[i]), expected[i]), 0) << i;
    }
}

// Values are compared as stored, with %NAME% references and # text keys not yet replaced.
// LastSetVar looks at the finished run, so a variable set by several steps has to hold the value
// of the last one.
TEST(WizardFlow, EachStepSetsItsVariablesBeforeItsPage) {
    RunFlow(std::wstring(kThroughFolder) + L"dlgwizfinal 1");
    struct Expected {
        const wchar_t *name;
        const wchar_t *value;
    } expected[] = {
        {L"QKWIZHEADER", L"%QKSFXPATH%\\qkheader.png"},
        {L"GQKDLGREADTXT", L"%QKSFXPATH%\\qksread%SELLANG%.md"},
        {L"QKDLGREADCAPT", L"#WizReadmeTitle"},
        {L"QKDLGREADINTRO", L"#WizReadmeDesc"},
        {L"QKDLGNEXT", L"#Next"},
        {L"DLGSELPROMPT", L"#BrowseFolders"},
        {L"QKDLGCAPTION", L"#WizDirTitle"},
        {L"DLGSELPROMPT2", L"#AskBrowseFolders"},
        {L"QKEXTTEXT", L"#Extracting"},
        {L"QKEXTHC", L"0"},
        {L"QKDLGRICHTEXT", L"%QKSFXPATH%\\qkfin%SELLANG%.md"},
    };
    for (const Expected &e : expected) {
        EXPECT_EQ(LastSetVar(e.name), e.value) << e.name;
    }
}

// A missing environment variable must leave the target unset, which differs from empty. The 5000
// characters are far beyond MAX_PATH and must arrive uncut.
TEST(PackageVariables, CopyEnvToVarOutcomes) {
    struct Case {
        const char *name;
        std::wstring environment;  // "<none>" removes the variable
        std::wstring logged;
    };
    std::wstring longText(5000, L'p');
    const Case cases[] = {
        {"missing", L"<none>", L"<unset>"},
        {"short", L"C:\\users\\a", L"C:\\users\\a"},
        {"five_thousand", longText, longText},
    };
    for (const Case &c : cases) {
        // A fresh double per case empties the log, so LastSetVar cannot return the value of the
        // case before.
        StartRuntimeDouble(L"");
        // A null value deletes the variable from the process environment; an empty string would be
        // a different case.
        SetEnvironmentVariableW(L"QKPROBEENV",
                                c.environment == L"<none>" ? nullptr : c.environment.c_str());
        CopyEnvToVar(L"QKPROBEENV", L"PROBEVAR");
        EXPECT_EQ(LastSetVar(L"PROBEVAR"), c.logged) << c.name;
    }
}

// The expanded text must equal 1 exactly. Numeric parsing would accept 01, and a prefix check
// would accept 11 or 1xyz.
TEST(PackageVariables, FlagsCountOnlyWhenExactlyOne) {
    struct Case {
        const wchar_t *value;
        bool set;
    };
    const Case cases[] = {{L"1", true}, {L"0", false},  {L"1 ", false},  {L"01", false},
                          {L"", false}, {L"11", false}, {L"1xyz", false}};
    for (const Case &c : cases) {
        StartRuntimeDouble(L"");
        SetVar(L"PROBEFLAG", c.value);
        EXPECT_EQ(IsFlagSet(L"%PROBEFLAG%"), c.set) << c.value;
    }
}

struct ExitCodeCase {
    const wchar_t *text;
    int code;
};

// Leading blanks and a sign are accepted, but anything after the digits gives -1, even one blank.
// Empty text is 0, while a blank or a sign alone is -1. Values beyond the int range stop at its
// limits: 2147483648 becomes 2147483647. The lowest int is written as -2147483647 - 1 because
// 2147483648 does not fit an int literal.
const ExitCodeCase kExitCodes[] = {
    {L"7", 7},
    {L" 7", 7},
    {L"\t\n7", 7},
    {L"-3", -3},
    {L"+5", 5},
    {L"0", 0},
    {L"", 0},
    {L"7x", -1},
    {L"7 ", -1},
    {L"abc", -1},
    {L" ", -1},
    {L"-", -1},
    {L"+", -1},
    {L"2147483647", 2147483647},
    {L"2147483648", 2147483647},
    {L"99999999999999999999", 2147483647},
    {L"-2147483648", -2147483647 - 1},
    {L"-2147483649", -2147483647 - 1},
    {L"1 2", -1},
};

TEST(ExitCode, ParsedAsAWholeNumber) {
    for (const ExitCodeCase &c : kExitCodes) {
        EXPECT_EQ(ParseExitCode(c.text), c.code) << c.text;
    }
}

// The same rules through a whole silent run. The pin is needed because seeding sets EXITCODE to 0.
// Quotes belong to the script syntax and keep blanks in the value, so the first case reaches the
// parser as a blank and 7.
TEST(ExitCode, ComesFromExitCodeAfterTheFlow) {
    const ExitCodeCase cases[] = {
        {L"\" 7\"", 7}, {L"\"7 \"", -1}, {L"\"\"", 0}, {L"2147483648", 2147483647}, {L"-3", -3}};
    for (const ExitCodeCase &c : cases) {
        Flow flow = RunFlow(std::wstring(L"pin SILENT=1 EXITCODE=") + c.text);
        EXPECT_EQ(flow.exitCode, c.code) << c.text;
    }
}

// The staging folder is deleted when the package ends: files put there
// would be lost although the run reported success.
TEST(Destination, InsideTheStagingFolderIsRefusedWithOne) {
    std::wstring staging = ScratchFolder(L"flow-staging");
    std::wstring inside = staging + L"Firmware";
    // The second form resolves to the folder qk beside Firmware, still below the staging folder,
    // so the check must work on the resolved path.
    for (const wchar_t *given : {L"", L"\\..\\qk"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(given)));
        StartRuntimeDouble(L"pin SILENT=1\npin DESTPATH=" + inside + given, inside);
        SeedLauncher(PayloadDir() + L"progress.pkg");
        // Written after SeedLauncher so that seeding cannot replace it, and before RunWizard,
        // which compares the destination with it.
        wcscpy(launcherState.stagingPath, staging.c_str());
        overwriteMode = kModeAsk;
        EXPECT_EQ(RunWizard(), 1);
        std::vector<std::wstring> errors = RuntimeDoubleLogLines(L"log error: ");
        // Stops the test when no error was logged, as the next check reads the first entry.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(L"inside this package's temporary folder"), std::wstring::npos)
            << errors[0].c_str();
        EXPECT_FALSE(Exists(inside + L"\\a0.bin"));
    }
}

}  // namespace
