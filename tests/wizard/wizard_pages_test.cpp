// The page procedures as the double's pages call them: control states after
// the page opens and what each button stores and returns.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "double_client.h"
#include "extract/extraction_state.h"
#include "runtime/runtime_library.h"
#include "wizard/run_wizard.h"
#include "wizard/wizard_pages.h"
#include "wizard_test_support.h"

namespace {

// Leads up to the folder page; the trailing newline lets each test append its own line for that
// page.
const wchar_t kToFolder[] = L"dlgwizwelc 1\ndlgwizreadme 1\n";

// Returns the exit code, though the tests here mostly read the double's log, which stays available
// until the next start. Each call starts a new double, so a test can run several scripts without
// mixing their logs.
int RunPages(const std::wstring &script) {
    std::wstring documents = ScratchFolder(L"pages-documents");
    documents.pop_back();
    StartRuntimeDouble(script, documents);
    SeedLauncher(PayloadDir() + L"progress.pkg");
    return RunWizard();
}

// The field is stored without trimming or checking, but cut to 519 characters: of 600 typed, the
// first 519 remain. Each case runs twice, once with Cancel and once with Next.
TEST(FolderPage, NextTakesTheFieldAsTyped) {
    struct Case {
        const char *name;
        std::wstring field;
        std::wstring stored;
    };
    const Case cases[] = {
        {"blanks_accepted_unchanged", L"   ", L"   "},
        {"cut_to_519", std::wstring(600, L'q'), std::wstring(519, L'q')},
        {"plain", L"C:\\out", L"C:\\out"},
    };
    for (const Case &c : cases) {
        RunPages(std::wstring(kToFolder) + L"dlgwizseldir \"edit=" + c.field + L"\" 2");
        // Cancel leaves the variable at the unexpanded default that was set before the page
        // opened, so the typed text must not appear.
        EXPECT_EQ(LastSetVar(L"DLGSELPATH"), L"%DESTPATH%") << c.name << ": Cancel stores nothing";
        // The extraction goes to the documents folder whatever the field held.
        RunPages(std::wstring(L"pin DESTPATH=%MYDOCDIR%\n") + kToFolder + L"dlgwizseldir \"edit=" +
                 c.field + L"\" 1\ndlgwizfinal abort");
        EXPECT_EQ(LastSetVar(L"DLGSELPATH"), c.stored) << c.name;
    }
}

// The page is logged with result 1 and the typed text is stored, just as if button 1 had been
// pressed.
TEST(FolderPage, RequestActsAsNext) {
    RunPages(std::wstring(L"pin DESTPATH=%MYDOCDIR%\n") + kToFolder +
             L"dlgwizseldir edit=C:\\by-enter request\ndlgwizfinal abort");
    EXPECT_EQ(DialogsShown(), L"dlgwizwelc=1,dlgwizreadme=1,dlgwizseldir=1,dlgwizfinal=4");
    EXPECT_EQ(LastSetVar(L"DLGSELPATH"), L"C:\\by-enter");
}

// Disabling covers both the field (20) and the button beside it (21), yet Next still reads the
// field and stores the folder it shows.
TEST(FolderPage, DisabledFieldStillGivesItsText) {
    RunPages(std::wstring(L"var QKDISABDIR=1\n") + kToFolder +
             L"dlgwizseldir 1\ndlgwizfinal abort");
    std::wstring line = ControlsLine(L"dlgwizseldir");
    // Only the first two flags matter here: disabled and visible. The field can carry a third one,
    // as the next test shows.
    EXPECT_EQ(ControlFlags(line, 20).substr(0, 2), L"dv") << line;
    EXPECT_EQ(ControlFlags(line, 21), L"dv") << line;
    // Asking for the same scratch name again gives the path RunPages used; only the path is
    // needed, not the files.
    std::wstring documents = ScratchFolder(L"pages-documents");
    documents.pop_back();
    EXPECT_EQ(LastSetVar(L"DLGSELPATH"), documents);
}

// The flag value is 1 followed by a blank, which must not count as set.
TEST(FolderPage, FlagOtherThanOneLeavesTheFieldEnabled) {
    RunPages(std::wstring(L"var QKDISABDIR=\"1 \"\n") + kToFolder + L"dlgwizseldir 2");
    std::wstring line = ControlsLine(L"dlgwizseldir");
    EXPECT_EQ(ControlFlags(line, 20), L"evf") << line;
    EXPECT_EQ(ControlFlags(line, 21), L"ev") << line;
}

// Buttons 7, 0 and 4 are pressed before Cancel. One log entry with result 2 shows that none of
// them closed or reopened the page.
TEST(FolderPage, OtherButtonsKeepThePage) {
    RunPages(std::wstring(kToFolder) + L"dlgwizseldir 7 0 4 2");
    EXPECT_EQ(DialogsShown(), L"dlgwizwelc=1,dlgwizreadme=1,dlgwizseldir=2");
}

// Here a request is ignored, unlike on the folder page where it acts as Next. The pages end at 1,
// 3 and 2, the first wizard button after the ignored ones.
TEST(WizardPages, OnlyWizardButtonsEndWelcomeAndReadme) {
    RunPages(L"dlgwizwelc 0 4 21 request 1\ndlgwizreadme 9 request 3\ndlgwizwelc 2");
    EXPECT_EQ(DialogsShown(), L"dlgwizwelc=1,dlgwizreadme=3,dlgwizwelc=2");
}

// The variables ending in V show a box and those ending in S tick it, independently of each other.
// A hidden box that is ticked therefore still stores 1. In the second case box 7 starts unticked,
// the script ticks it, and 1 is stored. Cancel stores the boxes and ends the page with result 1,
// like Close.
TEST(FinalPage, TaskBoxesFollowTheirFlags) {
    struct Case {
        const char *name;
        const wchar_t *variables;
        const wchar_t *steps;
        const wchar_t *box6;
        const wchar_t *box7;
        const wchar_t *stored1;
        const wchar_t *stored2;
    };
    const Case cases[] = {
        {"hidden_boxes_still_store", L"var QKRUNTASK1S=1", L"1", L"hc", L"hu", L"1", L"0"},
        {"shown_and_ticked", L"var QKRUNTASK1V=1 QKRUNTASK2V=1", L"check:7=1 1", L"vu", L"vu", L"0",
         L"1"},
        {"cancel_stores_as_close", L"var QKRUNTASK2V=1 QKRUNTASK2S=1", L"2", L"hu", L"vc", L"0",
         L"1"},
        {"flag_must_be_exactly_one", L"var QKRUNTASK1V=01 QKRUNTASK1S=\"1 \"", L"1", L"hu", L"hu",
         L"0", L"0"},
    };
    for (const Case &c : cases) {
        RunPages(std::wstring(c.variables) + L"\n" + kToFolder + L"dlgwizseldir 1\ndlgwizfinal " +
                 c.steps);
        std::wstring line = ControlsLine(L"dlgwizfinal");
        std::wstring flags6 = ControlFlags(line, 6);
        std::wstring flags7 = ControlFlags(line, 7);
        // The first flag, enabled or disabled, is skipped; the two compared are v or h for visible
        // or hidden and c or u for ticked or not.
        EXPECT_EQ(flags6.substr(1, 2), c.box6) << c.name << " " << line;
        EXPECT_EQ(flags7.substr(1, 2), c.box7) << c.name << " " << line;
        EXPECT_EQ(ControlFlags(line, 2), L"eh") << c.name << ": Cancel hidden";
        EXPECT_EQ(LastSetVar(L"QKRUNTASK1S"), c.stored1) << c.name;
        EXPECT_EQ(LastSetVar(L"QKRUNTASK2S"), c.stored2) << c.name;
        // 13 is the length of dlgwizfinal=1, so this compares the last page shown and its result.
        EXPECT_EQ(DialogsShown().substr(DialogsShown().size() - 13), L"dlgwizfinal=1") << c.name;
    }
}

// Buttons 1 and 3 stay visible but disabled during extraction. QKEXTHC is pinned because the
// wizard sets it to 0 before this page, which would undo a plain assignment.
TEST(ProgressPage, DisablesBackAndNextAndHidesCancelOnFlag) {
    struct Case {
        const wchar_t *script;
        const wchar_t *cancel;
    };
    const Case cases[] = {{L"", L"ev"}, {L"pin QKEXTHC=1\n", L"eh"}};
    for (const Case &c : cases) {
        RunPages(std::wstring(c.script) + kToFolder + L"dlgwizseldir 1\ndlgwizfinal 1");
        std::wstring line = ControlsLine(L"progress");
        EXPECT_EQ(ControlFlags(line, 1), L"dv") << line;
        EXPECT_EQ(ControlFlags(line, 3), L"dv") << line;
        EXPECT_EQ(ControlFlags(line, 2), c.cancel) << line;
    }
}

TEST(ProgressPage, StoresItsHandlesAndNeverEndsThePage) {
    StartRuntimeDouble(L"");
    // The state is global and earlier runs may have filled it; clearing it shows that the values
    // checked below come from this page.
    extractionState.progressBox = nullptr;
    extractionState.cancelRequested = false;
    HWND page = ShowProgressBox(ProgressPageProc);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(extractionState.progressBox.load(), page);
    EXPECT_EQ(extractionState.progressBar.load(), GetDlgItem(page, 20));
    EXPECT_EQ(extractionState.progressText.load(), GetDlgItem(page, 21));
    // Both calls must return 0, which keeps the page open, and neither may be taken as a cancel
    // request.
    EXPECT_EQ(ProgressPageProc(kPageButton, page, 1), 0);
    EXPECT_EQ(ProgressPageProc(kPageButton, page, 3), 0);
    EXPECT_FALSE(extractionState.cancelRequested.load());
    // SendMessage returns after the page has handled the message, so the log can be read right
    // away. The stored handle is cleared next because it no longer names an open page.
    SendMessageW(page, kCloseProgressMessage, 0, 0);
    extractionState.progressBox = nullptr;
    EXPECT_EQ(RuntimeDoubleLogLines(L"progress closed").size(), 1u);
}

}  // namespace
