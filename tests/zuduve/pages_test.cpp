// The pages of ZUDuve.dll, loaded as the program loads it, shown under the
// test display and driven from a second thread of this process.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <richedit.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "base/exception_guard.h"
#include "library_fixture.h"
#include "page_fixture.h"
#include "runtime/runtime_api.h"

namespace {

// Opens the library's pages on the test's own thread and drives them from a second thread, because
// the modal call blocks until its page ends. The page calls back into one recording procedure,
// which logs each notification and answers as the test has set up; the driver polls that log to
// learn when the page exists and whether a step took effect. The two threads meet in a Recording
// reached through a global pointer, so it must be set before a page opens and stay valid until the
// page is gone and the driver has been joined. Folder and library are prepared once for the whole
// run.
std::wstring stagingFolder;

class PagesEnvironment : public ::testing::Environment {
  public:
    // The order matters: the folder is filled before the library is loaded, and the library is
    // started last with that folder. A failed ASSERT leaves SetUp at once, and Google Test then
    // runs no test but still calls TearDown.
    void SetUp() override {
        CoInitialize(nullptr);
        stagingFolder = MakeScratchFolder(L"pages");
        ASSERT_FALSE(stagingFolder.empty());
        ASSERT_TRUE(FillStagingFolder(stagingFolder));
        std::string problem;
        ASSERT_TRUE(LoadLibraryUnderTest(Arguments().dllPath, &problem)) << problem;
        StartLikeTheProgram(stagingFolder);
    }

    void TearDown() override {
        // The module is null when SetUp stopped before the library was loaded. The library is
        // unloaded before its folder is removed, and COM is closed last, on the thread that opened
        // it.
        if (loadedLibrary.module) {
            FreeLibrary(loadedLibrary.module);
        }
        RemoveTree(stagingFolder);
        CoUninitialize();
    }
};

// ---------------------------------------------------------------- recording

struct Event {
    int notification;
    int controlId;
    // The thread the procedure ran on. The progress test compares it with its own thread id to
    // show that the progress page runs on another one.
    DWORD thread;
};

// The lock guards `events` and `page`, which the page's thread writes while the driver reads. The
// answer fields are not locked, so they must be set before the page opens. Button 0 is a real
// button, Stop on the overwrite question, so "no such control" has to be -1 and not 0.
struct Recording {
    std::mutex lock;
    std::vector<Event> events;
    HWND page = nullptr;
    // The procedure's answers.
    int endOnButton = -1;  // notification 1 with this id returns `buttonResult`
    int buttonResult = 0;
    int requestResult = 0;   // result of notification 3
    int focusOnCreate = -1;  // control given the focus on notification 0
    int disableOnCreate = -1;
    int hideOnCreate = -1;
    int crashOnButton = -1;
    HANDLE signal = nullptr;  // set on every notification but 0
};

// The procedure's signature has no room for a context pointer, so the active Recording is found
// here. One pointer means one recorded page at a time; clearing it while a page can still notify
// would make the procedure dereference null.
Recording *currentRecording = nullptr;

// Logs the notification first and answers afterwards, so even a call that ends in a fault leaves
// its event behind. A result of 0 keeps the page open; a modal page ends on another value and
// returns it from showDialogBox.
int WINAPI RecordingProcedure(int notification, HWND page, int controlId) {
    Recording &r = *currentRecording;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.events.push_back({notification, controlId, GetCurrentThreadId()});
        // The handle is stored under the same lock as the event, so a driver that has counted one
        // event is sure to find the page set.
        if (notification == kPageCreated) {
            r.page = page;
        }
    }
    // The lock has been released by now. The calls below send messages to the page's windows, and
    // std::mutex is not recursive, so holding it here would deadlock if one of them led back into
    // this procedure.
    if (notification == kPageCreated) {
        if (r.focusOnCreate >= 0)
            SetFocus(loadedLibrary.getDlgItem(page, r.focusOnCreate));
        if (r.disableOnCreate >= 0)
            EnableWindow(loadedLibrary.getDlgItem(page, r.disableOnCreate), FALSE);
        if (r.hideOnCreate >= 0)
            ShowWindow(loadedLibrary.getDlgItem(page, r.hideOnCreate), SW_HIDE);
        return 0;
    }
    // Creation has already returned above, so a wait on the signal is not satisfied by the page
    // merely opening.
    if (r.signal)
        SetEvent(r.signal);
    // Writes through a null pointer on purpose, to raise an access violation inside the procedure.
    // `volatile` keeps the store from being optimised away.
    if (notification == kPageButton && controlId == r.crashOnButton) {
        *static_cast<volatile int *>(nullptr) = 1;
    }
    if (notification == kPageButton && controlId == r.endOnButton)
        return r.buttonResult;
    if (notification == kPageRequest)
        return r.requestResult;
    return 0;
}

// Hands out a copy, so callers can walk the events without the lock while the page's thread goes
// on adding to them.
std::vector<Event> EventsOf(Recording &r) {
    std::lock_guard<std::mutex> hold(r.lock);
    return r.events;
}

size_t CountOf(Recording &r) {
    return EventsOf(r).size();
}

// Null until notification 0 has been logged. The handle is kept after the page has been destroyed,
// which is what lets tests ask IsWindow about it afterwards.
HWND PageOf(Recording &r) {
    std::lock_guard<std::mutex> hold(r.lock);
    return r.page;
}

// ------------------------------------------------------------------ actions

enum class Action { kClick, kEnter, kEscape, kCloseBox, kTab, kMnemonic };

struct Step {
    Action action;
    int controlId;  // for kClick; the letter for kMnemonic
    // False makes DriveSteps add a fence click after the step. It has no effect on kTab, which is
    // judged by the focus.
    bool expectsNotification;
};

// Everything is posted, not sent, so the driver does not hang on a page that is busy or closing;
// DriveSteps does the waiting, with a time limit.
void Perform(HWND page, const Step &step) {
    switch (step.action) {
        case Action::kClick:
            PostMessageW(GetDlgItem(page, step.controlId), BM_CLICK, 0, 0);
            break;
        case Action::kEnter:
            PostKey(page, VK_RETURN);
            break;
        case Action::kEscape:
            PostKey(page, VK_ESCAPE);
            break;
        case Action::kCloseBox:
            // The same command the close box produces, so the page goes through its usual
            // system-command path and not straight to WM_CLOSE.
            PostMessageW(page, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case Action::kTab:
            PostKey(page, VK_TAB);
            break;
        case Action::kMnemonic:
            // The letter travels in `controlId`, where Mnemonic() put it, and is narrowed back
            // here.
            PostMnemonic(page, static_cast<wchar_t>(step.controlId));
            break;
    }
}

// Performs the steps once the page has handled notification 0. A step that
// must not notify is followed by a click on `fence` (a button the
// procedure ignores), so that "nothing happened" is known, not hoped.
void DriveSteps(Recording &r, const std::vector<Step> &steps, int fence, std::wstring *failure) {
    if (!WaitFor([&] { return CountOf(r) >= 1; }, 10000)) {
        *failure = L"the page never sent notification 0";
        return;
    }
    HWND page = PageOf(r);
    for (const Step &step : steps) {
        // Counted before the step is posted. Taken afterwards, a quick notification could already
        // be included and the wait below would run out for nothing.
        size_t before = CountOf(r);
        if (step.action == Action::kTab) {
            // Tab notifies nobody; it is done when the focus has moved. (A
            // fence click would move the focus itself.)
            HWND focus = FocusOf(page);
            Perform(page, step);
            if (!WaitFor([&] { return FocusOf(page) != focus; }, 10000)) {
                *failure = L"Tab did not move the focus";
                return;
            }
            continue;
        }
        Perform(page, step);
        if (!step.expectsNotification) {
            // Posted after the step and to the same thread, so it is handled later. If the step
            // did notify after all, that event is logged before the fence's and shows up as an
            // extra entry when the test compares the list.
            PostMessageW(GetDlgItem(page, fence), BM_CLICK, 0, 0);
        }
        if (!WaitFor([&] { return CountOf(r) > before; }, 10000)) {
            *failure = L"no notification after a step";
            return;
        }
        // A step may have ended the page; the remaining ones would have no window to act on.
        if (!IsWindow(page)) {
            return;
        }
    }
}

// One row of the protocol table. A field of -1 switches that behaviour off: with `endOnButton` at
// -1 no button ends the page, and the row must end it through `requestResult`.
struct PageCase {
    const char *label;
    const wchar_t *dialog;
    int focusOnCreate;
    int disableOnCreate;
    int hideOnCreate;
    int endOnButton;
    int buttonResult;
    int requestResult;
    std::vector<Step> steps;
    // Clicks on this button are filtered out of the log before comparing, so a row cannot use it
    // for a step whose notification it wants to see.
    int fence;                                  // a push button that ends nothing
    // Pairs of notification and control id, in order. {3, 0} followed by {1, 1} means a request
    // and then a press of button 1.
    std::vector<std::pair<int, int>> expected;  // notifications after 0
    // The procedure's own nonzero answer, from `buttonResult` or `requestResult`, and not the id
    // of the button pressed.
    int expectedResult;
};

class PageProtocol : public ::testing::TestWithParam<PageCase> {};

// Plays one row: the answers are copied into the Recording, the driver starts, and the page is
// shown on this thread until the procedure ends it. The log is then compared with the row.
TEST_P(PageProtocol, NotifiesAndEndsWithTheProcedureResult) {
    const PageCase &c = GetParam();
    Recording r;
    r.focusOnCreate = c.focusOnCreate;
    r.disableOnCreate = c.disableOnCreate;
    r.hideOnCreate = c.hideOnCreate;
    r.endOnButton = c.endOnButton;
    r.buttonResult = c.buttonResult;
    r.requestResult = c.requestResult;
    currentRecording = &r;
    std::wstring failure;
    // Started before the page is shown, because the next call does not return until the page ends.
    // The driver waits for notification 0 by itself, so it does no harm if it runs first.
    std::thread driver([&] { DriveSteps(r, c.steps, c.fence, &failure); });
    const int result = loadedLibrary.showDialogBox(c.dialog, &RecordingProcedure);
    // Joined before `failure` is read and before the recording pointer is cleared, as the driver
    // writes to one and uses the Recording behind the other.
    driver.join();
    currentRecording = nullptr;
    EXPECT_TRUE(failure.empty()) << std::string(failure.begin(), failure.end());
    EXPECT_EQ(result, c.expectedResult);
    std::vector<Event> events = EventsOf(r);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].notification, kPageCreated);
    std::vector<std::pair<int, int>> seen;
    // Starts at 1 because notification 0 was checked above. For the row with the hidden Cancel
    // button the log after it is (1,3), (1,3), (1,1): two fence clicks for Esc and the close box,
    // then Close. Dropping button 3 leaves (1,1), as expected.
    for (size_t i = 1; i < events.size(); ++i) {
        // Fence clicks are the test's own.
        if (!(events[i].notification == kPageButton && events[i].controlId == c.fence)) {
            seen.push_back({events[i].notification, events[i].controlId});
        }
    }
    EXPECT_EQ(seen, c.expected);
    EXPECT_FALSE(IsWindow(PageOf(r))) << "the page must be gone when ShowDialogBox returns";
}

const Step Click(int id) {
    return {Action::kClick, id, true};
}
const Step kEnter = {Action::kEnter, 0, true};
const Step kEscape = {Action::kEscape, 0, true};
const Step kClose = {Action::kCloseBox, 0, true};
const Step kTab = {Action::kTab, 0, false};
// Stores the letter in the step's `controlId`, so L'n' stands for Alt+N and not for a control
// number.
const Step Mnemonic(wchar_t letter) {
    return {Action::kMnemonic, letter, true};
}
// The same actions as above, for pages where they must stay silent. The false flag brings in the
// fence click that proves it.
const Step kEscapeIgnored = {Action::kEscape, 0, false};
const Step kCloseIgnored = {Action::kCloseBox, 0, false};
const Step ClickIgnored(int id) {
    return {Action::kClick, id, false};
}

// Each row ends its page with its last step, since a row that did not would leave showDialogBox
// waiting. "WelcomeEnterOnNextPressesIt" answers 7 to button 1, so returning the button id by
// mistake would be noticed. The two Stop rows check that id 0 is reported like any other button.
// Both ways of ending are covered: most rows use a button, while the folder row and the
// tab-wrapping row use the answer to the request.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageProtocol,
    ::testing::Values(
        PageCase{"WelcomeNext", L"dlgwizwelc", -1, -1, -1, 1, 1, 0, {Click(1)}, 3, {{1, 1}}, 1},
        PageCase{
            "WelcomeEscapeIsCancel", L"dlgwizwelc", -1, -1, -1, 2, 2, 0, {kEscape}, 3, {{1, 2}}, 2},
        PageCase{"WelcomeCloseBoxIsCancel",
                 L"dlgwizwelc",
                 -1,
                 -1,
                 -1,
                 2,
                 2,
                 0,
                 {kClose},
                 3,
                 {{1, 2}},
                 2},
        PageCase{"WelcomeEnterOnNextPressesIt",
                 L"dlgwizwelc",
                 -1,
                 -1,
                 -1,
                 1,
                 7,
                 0,
                 {kEnter},
                 3,
                 {{1, 1}},
                 7},
        PageCase{"ReadmeEnterInTextIsRequest",
                 L"dlgwizreadme",
                 20,
                 -1,
                 -1,
                 3,
                 3,
                 0,
                 {kEnter, Click(1), Click(3)},
                 21,
                 {{3, 0}, {1, 1}, {1, 3}},
                 3},
        PageCase{"ReadmeDisabledBackIsSilent",
                 L"dlgwizreadme",
                 -1,
                 3,
                 -1,
                 1,
                 1,
                 0,
                 {ClickIgnored(3), Click(1)},
                 2,
                 {{1, 1}},
                 1},
        PageCase{"FolderEnterInEditEndsAsNext",
                 L"dlgwizseldir",
                 20,
                 -1,
                 -1,
                 -1,
                 0,
                 1,
                 {kEnter},
                 21,
                 {{3, 0}},
                 1},
        PageCase{"FolderBrowseKeepsPage",
                 L"dlgwizseldir",
                 -1,
                 -1,
                 -1,
                 2,
                 2,
                 0,
                 {Click(21), Click(2)},
                 3,
                 {{1, 21}, {1, 2}},
                 2},
        PageCase{"FinalHiddenCancelIgnoresEscAndClose",
                 L"dlgwizfinal",
                 -1,
                 -1,
                 2,
                 1,
                 1,
                 0,
                 {kEscapeIgnored, kCloseIgnored, Click(1)},
                 3,
                 {{1, 1}},
                 1},
        PageCase{"OverwriteEnterPressesDefault",
                 L"dlgoverwrite",
                 -1,
                 -1,
                 -1,
                 10,
                 5,
                 0,
                 {kEnter},
                 12,
                 {{1, 10}},
                 5},
        // Tab order and mnemonics: the default button has the focus first,
        // Tab goes on in the page's order and wraps around.
        PageCase{"WelcomeTabToCancelThenEnter",
                 L"dlgwizwelc",
                 -1,
                 -1,
                 -1,
                 2,
                 2,
                 0,
                 {kTab, kEnter},
                 3,
                 {{1, 2}},
                 2},
        PageCase{"ReadmeTabWrapsToTextThenEnter",
                 L"dlgwizreadme",
                 -1,
                 -1,
                 -1,
                 -1,
                 0,
                 3,
                 {kTab, kTab, kEnter},
                 3,
                 {{3, 0}},
                 3},
        PageCase{"WelcomeMnemonicNext",
                 L"dlgwizwelc",
                 -1,
                 -1,
                 -1,
                 1,
                 1,
                 0,
                 {Mnemonic(L'n')},
                 3,
                 {{1, 1}},
                 1},
        PageCase{"ReadmeMnemonicBack",
                 L"dlgwizreadme",
                 -1,
                 -1,
                 -1,
                 3,
                 3,
                 0,
                 {Mnemonic(L'b')},
                 2,
                 {{1, 3}},
                 3},
        PageCase{"FolderMnemonicBrowse",
                 L"dlgwizseldir",
                 -1,
                 -1,
                 -1,
                 2,
                 2,
                 0,
                 {Mnemonic(L'r'), Click(2)},
                 3,
                 {{1, 21}, {1, 2}},
                 2},
        PageCase{"FinalMnemonicClose",
                 L"dlgwizfinal",
                 -1,
                 -1,
                 -1,
                 1,
                 1,
                 0,
                 {Mnemonic(L'c')},
                 3,
                 {{1, 1}},
                 1},
        PageCase{"OverwriteMnemonicStop",
                 L"dlgoverwrite",
                 -1,
                 -1,
                 -1,
                 0,
                 2,
                 0,
                 {Mnemonic(L't')},
                 11,
                 {{1, 0}},
                 2},
        PageCase{"OverwriteStopButtonIdZero",
                 L"dlgoverwrite",
                 -1,
                 -1,
                 -1,
                 0,
                 2,
                 0,
                 {Click(0)},
                 11,
                 {{1, 0}},
                 2}),
    [](const ::testing::TestParamInfo<PageCase> &info) { return std::string(info.param.label); });

// ------------------------------------------------------ controls and texts

struct ControlExpectation {
    int id;
    const wchar_t *className;  // compared without regard to case
    // Texts are compared exactly and with their ampersands, since the window text keeps the
    // mnemonic marker. Null suits controls whose content is not fixed here, such as the rich text
    // views.
    const wchar_t *text;       // null: not compared
};

struct ControlsCase {
    const char *label;
    const wchar_t *dialog;
    // Used twice: the procedure ends the page on it, and the driver clicks it when the checks are
    // done.
    int endButton;
    const wchar_t *caption;
    std::vector<ControlExpectation> controls;
};

class PageControls : public ::testing::TestWithParam<ControlsCase> {};

// Inspects the page while it is open. The driver collects its findings as text and the test's
// thread reports them after the join, so one run lists all mismatches instead of stopping at the
// first.
TEST_P(PageControls, HaveTheirIdsTextsAndAScreenshot) {
    const ControlsCase &c = GetParam();
    Recording r;
    r.endOnButton = c.endButton;
    r.buttonResult = 2;
    currentRecording = &r;
    std::vector<std::wstring> problems;
    std::thread driver([&] {
        if (!WaitFor([&] { return CountOf(r) >= 1; }, 10000)) {
            problems.push_back(L"no page");
            return;
        }
        HWND page = PageOf(r);
        if (WindowText(page) != c.caption)
            problems.push_back(L"caption " + WindowText(page));
        for (const ControlExpectation &e : c.controls) {
            HWND control = GetDlgItem(page, e.id);
            if (!control) {
                problems.push_back(L"no control " + std::to_wstring(e.id));
                // There is nothing to compare for a missing control, but the others are still
                // checked.
                continue;
            }
            if (_wcsicmp(ClassOf(control).c_str(), e.className) != 0) {
                problems.push_back(L"control " + std::to_wstring(e.id) + L" is a " +
                                   ClassOf(control));
            }
            if (e.text && WindowText(control) != e.text) {
                problems.push_back(L"control " + std::to_wstring(e.id) + L" reads \"" +
                                   WindowText(control) + L"\"");
            }
        }
        std::wstring name = L"zuduve_page_" + std::wstring(c.dialog);
        if (!SaveScreenshot(page, name.c_str()))
            problems.push_back(L"no screenshot");
        // Comes last, as the click closes the page that the checks and the screenshot need.
        PostMessageW(GetDlgItem(page, c.endButton), BM_CLICK, 0, 0);
    });
    const int result = loadedLibrary.showDialogBox(c.dialog, &RecordingProcedure);
    driver.join();
    currentRecording = nullptr;
    EXPECT_EQ(result, 2);
    for (const std::wstring &p : problems) {
        ADD_FAILURE() << std::string(p.begin(), p.end());
    }
}

// The ampersands here match the letters used in the protocol table: "&Next >" answers to n, "<
// &Back" to b, "B&rowse..." to r, "&Close" to c and "S&top" to t. Changing a caption's marker
// therefore affects both tables. The overwrite question differs from the other pages in having its
// own caption and ending with button 0.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageControls,
    ::testing::Values(
        ControlsCase{"Welcome",
                     L"dlgwizwelc",
                     2,
                     kTitle,
                     {{1, L"Button", L"&Next >"},
                      {2, L"Button", L"Cancel"},
                      {3, L"Button", L"< &Back"},
                      {20, L"RichEdit20W", nullptr}}},
        ControlsCase{"Readme",
                     L"dlgwizreadme",
                     2,
                     kTitle,
                     {{1, L"Button", L"&Next >"},
                      {2, L"Button", L"Cancel"},
                      {3, L"Button", L"< &Back"},
                      {20, L"RichEdit20W", nullptr}}},
        ControlsCase{"Folder",
                     L"dlgwizseldir",
                     2,
                     kTitle,
                     {{1, L"Button", L"&Next >"},
                      {2, L"Button", L"Cancel"},
                      {3, L"Button", L"< &Back"},
                      {20, L"Edit", nullptr},
                      {21, L"Button", L"B&rowse..."}}},
        ControlsCase{"Final",
                     L"dlgwizfinal",
                     2,
                     kTitle,
                     {{1, L"Button", L"&Close"},
                      {2, L"Button", L"Cancel"},
                      {3, L"Button", L"< &Back"},
                      {6, L"Button", L"Open the destination folder"},
                      {7, L"Button", L"Start the update tool"},
                      {20, L"RichEdit20W", nullptr}}},
        ControlsCase{"Overwrite",
                     L"dlgoverwrite",
                     0,
                     L"Confirm File Replace",
                     {{4, L"Static",
                       L"There is already a file with the same name in the destination folder"},
                      {5, L"Static", L"Would you like to replace the existing file"},
                      {6, L"Static", L"a.bin (512 bytes), modified: 07/04/2024 09:05"},
                      {7, L"Static", L"Location: C:\\Out\\fw\\a.bin"},
                      {8, L"Static", L"with this one?"},
                      {9, L"Static", L"a.bin (1024 bytes), modified: 08/01/2024 17:30"},
                      {10, L"Button", L"Yes, overwrite it"},
                      {11, L"Button", L"No, skip it"},
                      {0, L"Button", L"S&top"},
                      {12, L"Button", L"Do this for all conflicts"}}}),
    [](const ::testing::TestParamInfo<ControlsCase> &info) {
        return std::string(info.param.label);
    });

// ------------------------------------------------------------ other pages

std::wstring ViewText(HWND view) {
    GETTEXTLENGTHEX length = {GTL_DEFAULT, 1200};
    LRESULT n = SendMessageW(view, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    // The size is in bytes and includes the terminator: for 10 characters the buffer holds 11
    // units and 22 bytes are announced.
    GETTEXTEX get = {static_cast<DWORD>(text.size() * sizeof(wchar_t)), GT_DEFAULT, 1200, nullptr,
                     nullptr};
    SendMessageW(view, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                 reinterpret_cast<LPARAM>(&text[0]));
    // Cuts the string at the terminator, so that its length is that of the text and not of the
    // buffer.
    text.resize(wcslen(text.c_str()));
    return text;
}

// Reads the text view, control 20, of the three Markdown pages. The phrase "cannot be shown" marks
// a page whose file did not open, and a remaining "#" marks a heading that was not formatted.
TEST(PageContent, MarkdownPagesOpenThroughDoubledBackslashes) {
    for (const wchar_t *dialog : {L"dlgwizwelc", L"dlgwizreadme", L"dlgwizfinal"}) {
        Recording r;
        r.endOnButton = 2;
        r.buttonResult = 2;
        currentRecording = &r;
        std::wstring text;
        std::thread driver([&] {
            if (WaitFor([&] { return CountOf(r) >= 1; }, 10000)) {
                text = ViewText(GetDlgItem(PageOf(r), 20));
                PostMessageW(GetDlgItem(PageOf(r), 2), BM_CLICK, 0, 0);
            }
        });
        loadedLibrary.showDialogBox(dialog, &RecordingProcedure);
        driver.join();
        currentRecording = nullptr;
        EXPECT_EQ(text.find(L"cannot be shown"), std::wstring::npos) << "page " << dialog;
        EXPECT_EQ(text.find(L"#"), std::wstring::npos) << "Markdown shown raw on " << dialog;
        // Needed beside the two searches above: both would succeed on an empty view, for example
        // when the driver never saw the page.
        EXPECT_FALSE(text.empty()) << dialog;
    }
}

// No Recording is set, because no page should open and the procedure should not be called. The
// driver must answer the message box, as showDialogBox waits behind it.
TEST(PageContent, UnknownDialogNamesTheDataFileAndEndsWithFour) {
    std::wstring boxText;
    std::thread driver([&] {
        HWND box = WaitForMessageBox(L"qkdlg.dat", 10000, &boxText);
        if (box)
            PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    const int result = loadedLibrary.showDialogBox(L"dlgnosuchpage", &RecordingProcedure);
    driver.join();
    EXPECT_EQ(result, kPageAborted);
    EXPECT_NE(boxText.find(L"dlgnosuchpage"), std::wstring::npos)
        << std::string(boxText.begin(), boxText.end());
}

// Moves one page, ends it, and expects a different page to open at the same place, so the position
// has to be kept for the pages together and not for each dialog.
TEST(PageContent, NextPageOpensWhereTheLastOneWasLeft) {
    Recording first;
    first.endOnButton = 1;
    first.buttonResult = 1;
    currentRecording = &first;
    std::thread mover([&] {
        if (WaitFor([&] { return CountOf(first) >= 1; }, 10000)) {
            // The null window and the zero size are ignored because of the two flags. The call
            // returns after the page's thread has handled the move, so the click that follows
            // cannot close the page before it has moved.
            SetWindowPos(PageOf(first), nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            PostMessageW(GetDlgItem(PageOf(first), 1), BM_CLICK, 0, 0);
        }
    });
    loadedLibrary.showDialogBox(L"dlgwizwelc", &RecordingProcedure);
    mover.join();
    Recording second;
    second.endOnButton = 1;
    second.buttonResult = 1;
    currentRecording = &second;
    RECT place = {};
    std::thread reader([&] {
        if (WaitFor([&] { return CountOf(second) >= 1; }, 10000)) {
            GetWindowRect(PageOf(second), &place);
            PostMessageW(GetDlgItem(PageOf(second), 1), BM_CLICK, 0, 0);
        }
    });
    loadedLibrary.showDialogBox(L"dlgwizreadme", &RecordingProcedure);
    reader.join();
    currentRecording = nullptr;
    EXPECT_EQ(place.left, 40);
    EXPECT_EQ(place.top, 30);
}

struct GuardedShow {
    int result;
};

// CallGuarded takes a plain function and a context pointer, so the call and its result are wrapped
// to fit.
void ShowCrashingPage(void *context) {
    static_cast<GuardedShow *>(context)->result =
        loadedLibrary.showDialogBox(L"dlgwizwelc", &RecordingProcedure);
}

// The fault happens inside the procedure while the page is handling a click. It must come out of
// showDialogBox with its original code, 0xC0000005 for an access violation, and with the window
// already destroyed.
TEST(PageContent, ExceptionInProcedureIsRaisedAgainAfterThePageIsGone) {
    Recording r;
    r.crashOnButton = 1;
    currentRecording = &r;
    std::thread driver([&] {
        if (WaitFor([&] { return CountOf(r) >= 1; }, 10000)) {
            PostMessageW(GetDlgItem(PageOf(r), 1), BM_CLICK, 0, 0);
        }
    });
    GuardedShow show = {-1};
    unsigned long code = 0;
    const bool normal = CallGuarded(&ShowCrashingPage, &show, &code);
    driver.join();
    currentRecording = nullptr;
    EXPECT_FALSE(normal);
    EXPECT_EQ(code, 0xC0000005ul);
    EXPECT_FALSE(IsWindow(PageOf(r)));
}

// ------------------------------------------------------------------- DPI

int FontPixelHeight(HWND window) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW info = {};
    if (!font || !GetObjectW(font, sizeof(info), &info)) {
        return 0;
    }
    return info.lfHeight < 0 ? -info.lfHeight : info.lfHeight;
}

// The header picture (64 x 50, a disc of radius 20 centred at 40, 25 on a
// transparent ground) drawn at the height of its place on the page: the
// disc's colour at its centre and just inside its edge, the band's white
// beyond it. A picture left at its own pixel size misses the inner point
// as soon as the page is larger than at 96 DPI.
std::vector<std::wstring> CheckHeaderPicture(HWND page) {
    std::vector<std::wstring> problems;
    HWND picture = nullptr;
    RECT band = {};
    // Looks for the picture by its traits, not by id: an owner-drawn static less than 20 pixels
    // below the top of the page. There is no early exit, so the last match in the window order is
    // used.
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect;
        GetWindowRect(child, &rect);
        // GetWindowRect answers in screen coordinates. A RECT is two points in a row, so both
        // corners are converted to the page's client area at once.
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT *>(&rect), 2);
        if (ClassOf(child) == L"Static" &&
            (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_OWNERDRAW && rect.top < 20) {
            picture = child;
            band = rect;
        }
    }
    if (!picture) {
        problems.push_back(L"no header picture");
        return problems;
    }
    const int height = band.bottom - band.top;
    // Scales the picture's own numbers to the control's height and assumes it is aligned to the
    // right. At height 50 the width is 64, the centre lies 24 pixels left of the right edge and 25
    // below the top, and the radius is 20. At height 75 these become 96, 36, 37 and 30.
    const int width = MulDiv(height, 64, 50);
    const int centreX = band.right - width + MulDiv(width, 40, 64);
    const int centreY = band.top + height / 2;
    const int radius = MulDiv(height, 20, 50);
    HDC dc = GetDC(page);
    const COLORREF white = GetSysColor(COLOR_WINDOW);
    struct Probe {
        int dy;
        bool disc;
    } probes[] = {
        {0, true}, {radius * 8 / 10, true}, {-radius * 8 / 10, true}, {radius * 12 / 10, false}};
    // With a radius of 20 the probes lie 0, 16 and -16 pixels from the centre, inside the disc,
    // and at 24, outside it but still within the 50-pixel band. The products are formed before
    // dividing by 10, so that integer division does not lose the fraction early.
    for (const Probe &p : probes) {
        const COLORREF seen = GetPixel(dc, centreX, centreY + p.dy);
        // One comparison covers both kinds of probe: white where the disc should be is a problem,
        // and so is any other colour where the band should be white.
        if ((seen == white) == p.disc) {
            problems.push_back(L"header picture at " + std::to_wstring(p.dy) +
                               L" px from its centre: " + (p.disc ? L"white" : L"not white"));
        }
    }
    ReleaseDC(page, dc);
    return problems;
}

// Pages laid out in dialog units of an 8-point font follow the system's
// DPI: the font, every control and the pictures drawn in them. Run at 96
// DPI with the other tests and at 144 DPI in a prefix of its own.
TEST(PageDpi, PagesScaleWithTheSystemDpi) {
    HDC screen = GetDC(nullptr);
    // This is the real system value because wmain declared the process DPI-aware; an unaware
    // process would be told 96.
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // With 0 the run accepts whatever DPI it finds. Otherwise a wrong setting stops the test here,
    // before the pages could pass at the wrong scale.
    if (Arguments().expectedDpi) {
        ASSERT_EQ(dpi, Arguments().expectedDpi) << "the system DPI was not set for this run";
    }
    for (const wchar_t *dialog :
         {L"dlgwizwelc", L"dlgwizreadme", L"dlgwizseldir", L"dlgwizfinal", L"dlgoverwrite"}) {
        // The question between pages has its own size and ends with Stop.
        const bool question = std::wstring(dialog) == L"dlgoverwrite";
        Recording r;
        r.endOnButton = question ? 0 : 2;
        r.buttonResult = 2;
        currentRecording = &r;
        std::vector<std::wstring> problems;
        std::thread driver([&] {
            if (!WaitFor([&] { return CountOf(r) >= 1; }, 10000)) {
                problems.push_back(L"no page");
                return;
            }
            HWND page = PageOf(r);
            const int fontHeight = FontPixelHeight(page);
            // MulDiv rounds to the nearest pixel: 8 points are 11 pixels at 96 DPI (10.67 rounded)
            // and 16 at 144 DPI.
            if (fontHeight != MulDiv(8, dpi, 72)) {
                problems.push_back(L"page font " + std::to_wstring(fontHeight) + L" px");
            }
            // The page's size follows its font: 317 dialog units wide.
            RECT client, units = {0, 0, 317, 221};
            GetClientRect(page, &client);
            // Converts the dialog units to pixels with the page's own font, so the expected size
            // grows with the font. A client rectangle starts at 0, so its right and bottom are
            // already width and height.
            MapDialogRect(page, &units);
            if (!question && (client.right != units.right || client.bottom != units.bottom)) {
                problems.push_back(L"client " + std::to_wstring(client.right) + L" x " +
                                   std::to_wstring(client.bottom));
            }
            if (std::wstring(dialog) == L"dlgwizreadme" ||
                std::wstring(dialog) == L"dlgwizseldir") {
                // Painting has happened once the page answers a sent message.
                SendMessageW(page, WM_NULL, 0, 0);
                // Paints at once whatever is still invalid, so the pixels read next are the
                // finished picture.
                UpdateWindow(page);
                for (const std::wstring &p : CheckHeaderPicture(page)) {
                    problems.push_back(p);
                }
            }
            // The DPI is part of the name, so runs at different settings do not overwrite each
            // other's pictures.
            const std::wstring name =
                L"zuduve_page_" + std::wstring(dialog) + L"_" + std::to_wstring(dpi) + L"dpi";
            if (!SaveScreenshot(page, name.c_str())) {
                problems.push_back(L"no screenshot");
            }
            PostMessageW(GetDlgItem(page, r.endOnButton), BM_CLICK, 0, 0);
        });
        const int result = loadedLibrary.showDialogBox(dialog, &RecordingProcedure);
        driver.join();
        currentRecording = nullptr;
        EXPECT_EQ(result, 2) << dialog;
        for (const std::wstring &p : problems) {
            ADD_FAILURE() << std::string(dialog, dialog + wcslen(dialog)) << ": "
                          << std::string(p.begin(), p.end());
        }
    }
}

// ---------------------------------------------------------- progress page

TEST(ProgressPage, AnswersCancelEscAndCloseWhileTheCallerDoesNotPump) {
    Recording r;
    r.disableOnCreate = 1;
    // An auto-reset event: each successful wait uses up the signal, so each of the three waits
    // below needs a notification of its own.
    r.signal = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    currentRecording = &r;
    HWND page = loadedLibrary.showProgressBox(&RecordingProcedure);
    ASSERT_NE(page, nullptr);
    // Copied right after the call, before anything else can notify, to show that creation was
    // already reported when the call returned.
    std::vector<Event> atReturn = EventsOf(r);
    ASSERT_EQ(atReturn.size(), 1u) << "ShowProgressBox must return after notification 0";
    EXPECT_EQ(atReturn[0].notification, kPageCreated);
    EXPECT_NE(atReturn[0].thread, GetCurrentThreadId());
    EXPECT_TRUE(IsWindowVisible(page));
    HWND bar = loadedLibrary.getDlgItem(page, 20);
    HWND status = loadedLibrary.getDlgItem(page, 21);
    EXPECT_EQ(ClassOf(bar), PROGRESS_CLASSW);
    EXPECT_EQ(WindowText(status), L"");
    for (int id : {1, 2, 3}) EXPECT_NE(loadedLibrary.getDlgItem(page, id), nullptr) << id;
    // The bar belongs to the page's thread, which handles the sent messages. Reading 40 back shows
    // that this thread is serving its windows while the caller runs no message loop.
    SendMessageW(bar, PBM_SETPOS, 40, 0);
    SendMessageW(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Extracting fw/a.bin..."));
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 40);

    std::thread driver([&] {
        SaveScreenshot(page, L"zuduve_page_dlgwizprogress");
        PostMessageW(GetDlgItem(page, 2), BM_CLICK, 0, 0);
    });
    // The caller is busy: it waits without pumping any message.
    EXPECT_EQ(WaitForSingleObject(r.signal, 10000), WAIT_OBJECT_0) << "Cancel went unanswered";
    driver.join();
    PostKey(page, VK_ESCAPE);
    EXPECT_EQ(WaitForSingleObject(r.signal, 10000), WAIT_OBJECT_0) << "Esc went unanswered";
    PostMessageW(page, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(WaitForSingleObject(r.signal, 10000), WAIT_OBJECT_0)
        << "the close box went unanswered";
    EXPECT_TRUE(IsWindow(page)) << "only the extraction closes the progress page";

    // A sent message returns after the page's thread has handled it, which is why the window can
    // be tested straight away without waiting.
    SendMessageW(page, kCloseProgressMessage, 0, 0);
    EXPECT_FALSE(IsWindow(page)) << "the page must be gone when the SendMessage returns";
    // Done after the page is gone, since the procedure uses both the Recording and its event from
    // the page's thread.
    currentRecording = nullptr;
    CloseHandle(r.signal);

    std::vector<Event> events = EventsOf(r);
    std::vector<std::pair<int, int>> seen;
    for (size_t i = 1; i < events.size(); ++i)
        seen.push_back({events[i].notification, events[i].controlId});
    // Cancel arrives as button 2, but Esc and the close box arrive as requests with id 0. The
    // welcome page differs: there both are reported as a press of button 2.
    std::vector<std::pair<int, int>> expected = {{1, 2}, {3, 0}, {3, 0}};
    EXPECT_EQ(seen, expected);
}

// Carries one call of either kind through the guard. `progress` decides whether `page` or `result`
// is filled in; both keep their starting values when the call raises instead of returning.
struct NextCall {
    bool progress;  // ShowProgressBox, else ShowDialogBox
    HWND page;
    int result;
};

void MakeNextCall(void *context) {
    NextCall *call = static_cast<NextCall *>(context);
    if (call->progress) {
        call->page = loadedLibrary.showProgressBox(&RecordingProcedure);
    } else {
        call->result = loadedLibrary.showDialogBox(L"dlgwizfinal", &RecordingProcedure);
    }
}

// A fault in the procedure on the page's own thread ends the progress page;
// the program's guard sees it at its next page, whichever kind, and once.
TEST(ProgressPage, ExceptionOnItsThreadIsRaisedAtTheNextPage) {
    for (bool progressNext : {false, true}) {
        Recording r;
        r.crashOnButton = 2;
        currentRecording = &r;
        HWND page = loadedLibrary.showProgressBox(&RecordingProcedure);
        ASSERT_NE(page, nullptr);
        PostMessageW(loadedLibrary.getDlgItem(page, 2), BM_CLICK, 0, 0);
        // The page ends on its own thread some time after the click was posted, so its end is
        // waited for and not assumed.
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(page); }, 10000))
            << "the faulting procedure must end the page";
        // What the program does when its extraction is over.
        SendMessageW(page, kCloseProgressMessage, 0, 0);

        // A fresh log, so that an empty one proves the exception came before any page was created.
        Recording next;
        currentRecording = &next;
        NextCall call = {progressNext, nullptr, -1};
        unsigned long code = 0;
        EXPECT_FALSE(CallGuarded(&MakeNextCall, &call, &code)) << "next call " << progressNext;
        EXPECT_EQ(code, 0xC0000005ul);
        EXPECT_TRUE(EventsOf(next).empty()) << "no page may open before the exception is raised";

        // Raised once: the page after that is an ordinary page.
        next.endOnButton = 2;
        next.buttonResult = 2;
        std::thread driver([&] {
            if (WaitFor([&] { return CountOf(next) >= 1; }, 10000)) {
                PostMessageW(GetDlgItem(PageOf(next), 2), BM_CLICK, 0, 0);
            }
        });
        // The second call is modal in both rounds, because it has to block until the driver's
        // click ends it and gives back a result to check.
        call.progress = false;
        code = 0;
        EXPECT_TRUE(CallGuarded(&MakeNextCall, &call, &code)) << std::hex << code;
        driver.join();
        EXPECT_EQ(call.result, 2);
        currentRecording = nullptr;
    }
}

// --------------------------------------------------------- exports as such

TEST(Exports, EvalVarBufCutsToFitEveryBufferSize) {
    std::wstring longValue(3000, L'x');
    longValue[1000] = L'y';
    loadedLibrary.setVar(L"LONGTEXT", longValue.c_str());
    struct SizeCase {
        int bytes;
        size_t expectedLength;
    } cases[] = {{8, 3}, {1040, 519}, {1564, 781}, {1, 0}, {2, 0}, {3, 0}};
    for (const SizeCase &c : cases) {
        // Larger than any size tested and filled with '#', so the unit just behind the announced
        // size shows whether anything was written there.
        std::vector<wchar_t> buffer(4000, L'#');
        loadedLibrary.evalVarBuf(L"%LONGTEXT%", buffer.data(), c.bytes);
        const size_t units = static_cast<size_t>(c.bytes) / 2;
        if (units == 0) {
            EXPECT_EQ(buffer[0], L'#') << "nothing may be written into " << c.bytes << " bytes";
            continue;
        }
        EXPECT_EQ(wcslen(buffer.data()), c.expectedLength) << c.bytes;
        EXPECT_EQ(buffer[units], L'#') << "written past " << c.bytes << " bytes";
    }
    // Unlike the buffer version, this one has no size to respect and must return all 3000
    // characters. A null argument gives null back.
    const wchar_t *text = loadedLibrary.evalVar(L"%LONGTEXT%");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), longValue);
    EXPECT_EQ(loadedLibrary.evalVar(nullptr), nullptr);
}

TEST(Exports, DocumentsFolderAndTextKeys) {
    wchar_t buffer[782];
    loadedLibrary.evalVarBuf(L"%MYDOCDIR%", buffer, sizeof(buffer));
    // The real path depends on the machine, so the test checks just that the name was replaced and
    // by something that is not empty.
    EXPECT_NE(std::wstring(buffer), L"%MYDOCDIR%");
    EXPECT_NE(std::wstring(buffer), L"");
    loadedLibrary.evalVarBuf(L"#FOLDERWARNING", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, L"You must specify a destination folder before continuing!");
    loadedLibrary.setVar(L"EXTNAME", L"fw/b.bin");
    loadedLibrary.setVar(L"QKEXTTEXT", L"#Extracting");
    // The value is resolved in several steps: the variable holds "#Extracting", that key is looked
    // up in the language texts, and the file name set in EXTNAME appears in the outcome.
    loadedLibrary.evalVarBuf(L"%QKEXTTEXT%", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, L"Extracting fw/b.bin...");
}

// The answer 1 lets the file go on, and the path buffer must come back unchanged. Its size is
// passed in bytes, 1564 for 782 units.
TEST(Exports, CheckFilePropLetsEveryFileGoOnWithTheDefaultRules) {
    wchar_t path[782] = L"C:\\Out\\fw\\a.bin";
    EXPECT_EQ(loadedLibrary.checkFileProp(0, path, sizeof(path)), 1);
    EXPECT_STREQ(path, L"C:\\Out\\fw\\a.bin");
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    // The program's manifest declares it DPI-aware; so is this stand-in.
    SetProcessDPIAware();
    ::testing::InitGoogleTest(&argc, argv);
    // Comes after InitGoogleTest, which removes the options it knows from argv, and before the
    // run, because the environment's SetUp needs the library's path.
    ReadTestArguments(argc, argv);
    ::testing::AddGlobalTestEnvironment(new PagesEnvironment);
    // The result is nonzero when a test fails, which is how the caller learns of it. Google Test
    // owns the environment added above and deletes it itself.
    return RUN_ALL_TESTS();
}
