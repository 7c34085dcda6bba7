// The pages in the language a run speaks: the library's choice is pinned,
// every control's text fits its control, no two controls of a page share an
// access key, and right-to-left pages are mirrored. CTest runs this program
// once per shipped language (chosen with /L= or by the user's locale).
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "library_fixture.h"
#include "page_fixture.h"
#include "tests/support/test_text.h"
#include "tests/support/waits.h"
#include "tests/support/window_lookup.h"

namespace {

// --expect-language=<id>: the language the run must speak. --pages=<folder>:
// Markdown pages copied into the staging folder. --shots=<prefix>: save a
// screenshot of every page as <prefix>_<page>_<dpi>dpi.png.
struct LanguageArguments {
    // 1033 is 0x0409, US English.
    int expectedLanguage = 1033;
    std::wstring pagesFolder;
    std::wstring shotPrefix;
    std::wstring logFile;  // --log=<file>: the run's /LOG= file, read at the end
};
// Filled by wmain before the tests run and only read after that.
LanguageArguments languageArguments;
std::wstring stagingFolder;

// `to` must already end with a separator; `from` gets one if it lacks it. No source folder counts
// as success, but a folder without any .md file is a failure.
bool CopyPages(const std::wstring &from, const std::wstring &to) {
    if (from.empty()) {
        return true;
    }
    const std::wstring folder = from.back() == L'\\' ? from : from + L'\\';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*.md").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = true;
    do {
        // After a failed copy the loop still runs through the names but copies nothing more. FALSE
        // lets a page replace one of the same name in the target.
        ok = ok &&
             CopyFileW((folder + found.cFileName).c_str(), (to + found.cFileName).c_str(), FALSE);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return ok;
}

// Set up once for the whole program, so all tests share one loaded library and the one language it
// has chosen.
class LanguageEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        CoInitialize(nullptr);
        stagingFolder = MakeScratchFolder(L"languages");
        ASSERT_FALSE(stagingFolder.empty());
        ASSERT_TRUE(FillStagingFolder(stagingFolder));
        // Comes after the staging folder has been filled, so these pages replace sample pages of
        // the same name, and before the library is loaded and started on that folder.
        ASSERT_TRUE(CopyPages(languageArguments.pagesFolder, stagingFolder))
            << "cannot copy the pages";
        std::string problem;
        ASSERT_TRUE(LoadLibraryUnderTest(Arguments().dllPath, &problem)) << problem;
        StartLikeTheProgram(stagingFolder);
        // Lines as long as the program makes them.
        const wchar_t *lines[][2] = {
            {L"CURFILENAME", L"nv7200-application-4.8.0.bin"},
            {L"CURFILE",
             L"C:\\Users\\Technician\\Documents\\Norvik\\controller\\"
             L"nv7200-application-4.8.0.bin"},
            {L"CURFILESIZE", L"1,048,576"},
            {L"CURFILEDATE", L"12/31/2024"},
            {L"CURFILETIME", L"11:59 PM"},
            {L"QKDLGOVERFILE1", L"#FileDescription"},
            {L"QKDLGOVERFILE3", L"#FileDescription"},
            {L"EXTNAME", L"controller/nv7200-application-4.8.0.bin"},
            {L"DESTPATH", L"C:\\Firmware\\Norvik"},
        };
        for (auto &line : lines) {
            loadedLibrary.setVar(line[0], line[1]);
        }
    }

    void TearDown() override {
        // If an ASSERT in SetUp failed before the load, there is no module to free, yet TearDown
        // still runs.
        if (loadedLibrary.module) {
            FreeLibrary(loadedLibrary.module);
        }
        RemoveTree(stagingFolder);
        CoUninitialize();
    }
};

std::wstring Expanded(const wchar_t *expression) {
    const wchar_t *text = loadedLibrary.evalVar(expression);
    // A null answer becomes an empty text, since a string must not be built from a null pointer.
    return text ? text : L"";
}

TEST(LanguageRun, SpeaksTheChosenLanguageWhateverTheProgramSets) {
    EXPECT_EQ(Expanded(L"%QKLANGID%"), std::to_wstring(languageArguments.expectedLanguage));
    // Read before the program's values are set, to compare with what is read after them.
    const std::wstring name = Expanded(L"%SELLANG%");
    loadedLibrary.setVar(L"QKLANGID", L"1033");
    loadedLibrary.setVar(L"SELLANG", L"English");
    EXPECT_EQ(Expanded(L"%QKLANGID%"), std::to_wstring(languageArguments.expectedLanguage));
    EXPECT_EQ(Expanded(L"%SELLANG%"), name);
    // Compares two yes-or-no answers: the name is English exactly when 1033 is expected. A German
    // run gives false on both sides and passes.
    EXPECT_EQ(name == L"English", languageArguments.expectedLanguage == 1033) << Narrow(name);
}

// ------------------------------------------------------------ measuring

std::wstring TextOf(HWND control) {
    wchar_t text[1024];
    // At most 1023 characters are read; longer texts are cut, and a failed call gives an empty
    // text.
    const int n = GetWindowTextW(control, text, ARRAYSIZE(text));
    return std::wstring(text, n > 0 ? static_cast<size_t>(n) : 0);
}

// Window class names do not depend on case, so the comparison ignores it.
bool IsClass(HWND window, const wchar_t *name) {
    return _wcsicmp(ClassOf(window).c_str(), name) == 0;
}

// How a control lays out its text: the room it leaves for it and the
// DrawText flags that match its own drawing. False for controls without a
// text of their own (pictures, lines, views, edit boxes, icons).
bool TextLayoutOf(HWND control, const RECT &client, RECT *room, UINT *flags) {
    const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
    *room = client;
    if (IsClass(control, L"Button")) {
        // The button type is a number in the low bits, not a set of flags, so it has to be masked
        // out and compared as a whole.
        const DWORD type = style & BS_TYPEMASK;
        // The insets below are taken off both sides: with an edge of 2 pixels, a button 75 wide
        // leaves 75 - 2 * 4 = 67 for its text.
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
            // The button's edges and its focus rectangle.
            InflateRect(room, -(GetSystemMetrics(SM_CXEDGE) + 2),
                        -(GetSystemMetrics(SM_CYEDGE) + 1));
            *flags = DT_SINGLELINE;
            return true;
        }
        if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX) {
            // The check mark and an edge take their room on the left. Without BS_MULTILINE the
            // text is held to one line, so a long caption shows up as too wide instead of too
            // tall.
            room->left += GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE);
            *flags = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
            return true;
        }
        // Other button types are left out of the measuring.
        return false;
    }
    if (IsClass(control, L"Static")) {
        const DWORD type = style & SS_TYPEMASK;
        // Without SS_NOPREFIX an ampersand marks an access key and takes no room of its own; with
        // it the ampersand is drawn. The flag carries this over to the measuring.
        const UINT prefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
        if (type == SS_LEFT || type == SS_RIGHT || type == SS_CENTER) {
            *flags = DT_WORDBREAK | DT_EDITCONTROL | prefix;
            return true;
        }
        if (type == SS_OWNERDRAW) {
            // The wizard's label, drawn a little in from the edge.
            *flags = DT_SINGLELINE | DT_NOPREFIX;
            room->left += 12;
            return true;
        }
    }
    return false;
}

// Texts that do not fit their controls, measured in each control's font.
std::vector<std::wstring> ClippedTexts(HWND page) {
    // Looks at the page's direct children and skips those that are hidden, empty or without a text
    // layout. `room` and `flags` count only when TextLayoutOf returned true.
    std::vector<std::wstring> problems;
    for (HWND control = GetWindow(page, GW_CHILD); control;
         control = GetWindow(control, GW_HWNDNEXT)) {
        const std::wstring text = TextOf(control);
        RECT client, room;
        UINT flags = 0;
        GetClientRect(control, &client);
        if (text.empty() || !IsWindowVisible(control) ||
            !TextLayoutOf(control, client, &room, &flags)) {
            continue;
        }
        HDC dc = GetDC(control);
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        // The text is measured in whatever font the device context holds, so the control's own
        // font must be selected first. A control that reports none is measured in the default GUI
        // font.
        HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
        const int width = room.right - room.left;
        const int height = room.bottom - room.top;
        RECT need = {0, 0, width, 0};
        // DT_CALCRECT draws nothing and changes `need` instead. A single line widens it: 72 pixels
        // of text in a room of 60 make need.right 72, which is reported. Wrapped text grows
        // downwards, and gets wider only if a single word does not fit the width.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, flags | DT_CALCRECT);
        // The old font goes back before the context is released, as the control still owns the
        // selected one.
        SelectObject(dc, old);
        ReleaseDC(control, dc);
        if (need.right > width || need.bottom > height) {
            problems.push_back(L"\"" + text + L"\" needs " + std::to_wstring(need.right) + L" x " +
                               std::to_wstring(need.bottom) + L" px, has " +
                               std::to_wstring(width) + L" x " + std::to_wstring(height));
        }
    }
    return problems;
}

// Access keys that two controls of the page share.
std::vector<std::wstring> SharedAccessKeys(HWND page) {
    std::vector<std::wstring> problems;
    std::map<wchar_t, std::wstring> owners;
    for (HWND control = GetWindow(page, GW_CHILD); control;
         control = GetWindow(control, GW_HWNDNEXT)) {
        const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
        // Only in these controls does an ampersand mark a key. Owner-drawn labels and statics with
        // SS_NOPREFIX show it as it is.
        const bool prefixed =
            IsClass(control, L"Button") || (IsClass(control, L"Static") && !(style & SS_NOPREFIX) &&
                                            (style & SS_TYPEMASK) != SS_OWNERDRAW);
        if (!prefixed || !IsWindowVisible(control)) {
            continue;
        }
        const std::wstring text = TextOf(control);
        // Written as i + 1 < size so that text[i + 1] exists; an ampersand at the very end is
        // ignored and an empty text ends the loop at once.
        for (size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != L'&') {
                continue;
            }
            // Two ampersands stand for one that is shown. Both are skipped, or the second would
            // make the character after it look like a key.
            if (text[i + 1] == L'&') {
                ++i;
                continue;
            }
            wchar_t key[2] = {text[i + 1], 0};
            // Upper case makes "&n" and "&N" the same key, as they are for the keyboard.
            CharUpperW(key);
            auto taken = owners.find(key[0]);
            if (taken != owners.end()) {
                problems.push_back(L"\"" + taken->second + L"\" and \"" + text + L"\"");
            } else {
                // The first control with a key stays its owner, so a third one is reported against
                // the first.
                owners[key[0]] = text;
            }
        }
    }
    return problems;
}

// Gives the real value because wmain makes the process DPI-aware first; otherwise Windows would
// report 96 whatever the scaling.
int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// With the prefix "de" at 96 dpi the welcome page is saved under de_dlgwizwelc_96dpi. A screenshot
// that fails counts as a problem of the page.
void ShootIfAsked(HWND page, const wchar_t *name, std::vector<std::wstring> *problems) {
    if (languageArguments.shotPrefix.empty()) {
        return;
    }
    const std::wstring file =
        languageArguments.shotPrefix + L"_" + name + L"_" + std::to_wstring(ScreenDpi()) + L"dpi";
    if (!SaveScreenshot(page, file.c_str())) {
        problems->push_back(L"no screenshot " + file);
    }
}

// Collects problems instead of failing at once. It runs on the driver thread for the dialogs and
// on the test's own thread for the progress box, and the test reports them after the page is
// closed.
void CheckPage(HWND page, const wchar_t *name, std::vector<std::wstring> *problems) {
    // Painting has happened once the page answers a sent message.
    SendMessageW(page, WM_NULL, 0, 0);
    for (const std::wstring &p : ClippedTexts(page)) {
        problems->push_back(L"clipped: " + p);
    }
    for (const std::wstring &p : SharedAccessKeys(page)) {
        problems->push_back(L"same access key: " + p);
    }
    ShootIfAsked(page, name, problems);
}

// Guards shownPage, which the page's procedure writes while the driver thread waits for it.
std::mutex pageLock;
HWND shownPage = nullptr;

// Notes the page; any button ends it.
int WINAPI NoteThePage(int notification, HWND page, int) {
    if (notification == kPageCreated) {
        std::lock_guard<std::mutex> hold(pageLock);
        shownPage = page;
    }
    // Whatever button is pressed, the page ends as if cancelled, so the driver can close any page
    // with one click.
    return notification == kPageButton ? kButtonCancel : 0;
}

HWND CurrentPage() {
    std::lock_guard<std::mutex> hold(pageLock);
    return shownPage;
}

// Opens the page, runs `inspect` on it from a second thread, then closes it
// with its Cancel (or Stop) button.
void WithPage(const wchar_t *dialog, const std::function<void(HWND)> &inspect) {
    {
        // Forgets the page before, or the driver would take its closed window for the new one.
        std::lock_guard<std::mutex> hold(pageLock);
        shownPage = nullptr;
    }
    // The overwrite question has no Cancel; its Stop button has the number 0.
    const bool question = std::wstring(dialog) == L"dlgoverwrite";
    // A second thread is needed because showDialogBox does not return until the page has ended.
    std::thread driver([&] {
        if (!WaitFor([] { return CurrentPage() != nullptr; }, 10000)) {
            ADD_FAILURE() << Narrow(dialog) << ": the page did not open";
            return;
        }
        HWND page = CurrentPage();
        inspect(page);
        // Sent off only after `inspect` has returned, so the page stays open for the whole
        // inspection.
        PostMessageW(GetDlgItem(page, question ? 0 : kButtonCancel), BM_CLICK, 0, 0);
    });
    loadedLibrary.showDialogBox(dialog, &NoteThePage);
    // The driver uses this function's arguments by reference, so it must end first. The join also
    // lets callers read what `inspect` stored without a lock.
    driver.join();
}

// The progress box is not in the list, as it is opened by another call that returns while the box
// stays up.
const wchar_t *const kPages[] = {L"dlgwizwelc", L"dlgwizreadme", L"dlgwizseldir", L"dlgwizfinal",
                                 L"dlgoverwrite"};

TEST(LanguageRun, EveryTextFitsItsControlAndAccessKeysDiffer) {
    for (const wchar_t *dialog : kPages) {
        std::vector<std::wstring> problems;
        WithPage(dialog, [&](HWND page) { CheckPage(page, dialog, &problems); });
        for (const std::wstring &p : problems) {
            ADD_FAILURE() << Narrow(dialog) << ": " << Narrow(p);
        }
    }
    HWND progress = loadedLibrary.showProgressBox(&NoteThePage);
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(progress) != FALSE; }, 10000));
    // Gives the box the text and the bar position of a run under way, so the status line is
    // measured with real words in it.
    SendMessageW(GetDlgItem(progress, 21), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(Expanded(L"#Extracting").c_str()));
    SendMessageW(GetDlgItem(progress, 20), PBM_SETPOS, 40, 0);
    std::vector<std::wstring> problems;
    CheckPage(progress, L"dlgwizprogress", &problems);
    SendMessageW(progress, kCloseProgressMessage, 0, 0);
    // Waits for the window to go, so that the box does not reach into the next test.
    WaitFor([&] { return !IsWindow(progress); }, 10000);
    for (const std::wstring &p : problems) {
        ADD_FAILURE() << "dlgwizprogress: " << Narrow(p);
    }
}

// The sample has pages in English, German, Japanese and Arabic; the other
// languages show the English ones.
TEST(LanguageRun, MarkdownPagesInTheLanguageOrInEnglish) {
    // The text shown in place of a page that cannot be read. It is looked for as well as the
    // length, because an error message with a path could be long enough by itself.
    const std::wstring missing = Expanded(L"#ErrorTextFile");
    for (const wchar_t *dialog : {L"dlgwizwelc", L"dlgwizreadme", L"dlgwizfinal"}) {
        std::wstring text;
        WithPage(dialog, [&](HWND page) { text = TextOf(GetDlgItem(page, 20)); });
        EXPECT_GT(text.size(), 100u) << Narrow(dialog) << ": " << Narrow(text);
        EXPECT_EQ(text.find(missing), std::wstring::npos) << Narrow(dialog) << ": " << Narrow(text);
    }
}

// The log names the language of the run, and a request for one the
// package does not carry.
TEST(LanguageRun, LogNamesTheLanguage) {
    // Without a log file there is nothing to read, so the test is skipped and not failed.
    if (languageArguments.logFile.empty()) {
        GTEST_SKIP() << "run without /LOG=";
    }
    std::string log;
    FILE *file = _wfopen(languageArguments.logFile.c_str(), L"rb");
    ASSERT_NE(file, nullptr) << "no log";
    char block[4096];
    for (size_t n; (n = fread(block, 1, sizeof block, file)) > 0;) {
        log.append(block, n);
    }
    fclose(file);
    // The next run starts its own log.
    DeleteFileW(languageArguments.logFile.c_str());
    // Looks like "German (1031)", the form in which the log names the language.
    const std::string chosen = Narrow(Expanded(L"%SELLANG% (%QKLANGID%)"));
    const LPWSTR line = GetCommandLineW();
    // A run with both a log and /L= is expected to ask for a language the package lacks; the log
    // must then say so and name the language taken instead.
    if (wcsstr(line, L"/L=") != nullptr) {
        EXPECT_NE(log.find("given with /L= is not in this package; " + chosen), std::string::npos)
            << log;
    } else {
        EXPECT_NE(log.find("language: " + chosen), std::string::npos) << log;
    }
}

// Screen coordinates run from left to right on mirrored pages too, so positions can be compared
// directly. A missing control leaves the rectangle at zero.
RECT ScreenRectOf(HWND page, int id) {
    RECT rect = {};
    GetWindowRect(GetDlgItem(page, id), &rect);
    return rect;
}

// A mirrored page has its origin at the right: Cancel stands left of Next,
// and the text view left of the side picture.
TEST(LanguageRun, RightToLeftPagesAreMirrored) {
    // The low ten bits are the primary language, 0x01 Arabic and 0x0D Hebrew, so 0x0401 and 0x040D
    // both count as right-to-left.
    const int primary = languageArguments.expectedLanguage & 0x3FF;
    const bool rightToLeft = primary == 0x01 || primary == 0x0D;
    WithPage(L"dlgwizwelc", [&](HWND page) {
        const LONG exStyle = GetWindowLongW(page, GWL_EXSTYLE);
        EXPECT_EQ((exStyle & WS_EX_LAYOUTRTL) != 0, rightToLeft);
        RECT frame, next = ScreenRectOf(page, 1), cancel = ScreenRectOf(page, 2),
                    view = ScreenRectOf(page, 20);
        GetWindowRect(page, &frame);
        const LONG middle = (frame.left + frame.right) / 2;
        if (rightToLeft) {
            EXPECT_LT(cancel.right, next.left);
            EXPECT_LT(view.left, middle) << "the view is not on the left";
            // The view has to end at least a quarter of the page's width before the right edge: on
            // a page from 0 to 800, left of 600.
            EXPECT_LT(view.right, frame.right - (frame.right - frame.left) / 4)
                << "no room for the side picture on the right";
        } else {
            EXPECT_LT(next.right, cancel.left);
            EXPECT_GT(view.right, middle);
        }
    });
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    // Must come before any window or screen measure, since the text sizes and the reported dpi
    // depend on it.
    SetProcessDPIAware();
    ::testing::InitGoogleTest(&argc, argv);
    ReadTestArguments(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        // rfind from position 0 tests whether the argument begins with the option; 18 is the
        // length of "--expect-language=", and the numbers below are the lengths of theirs.
        if (a.rfind(L"--expect-language=", 0) == 0) {
            languageArguments.expectedLanguage = _wtoi(a.c_str() + 18);
        } else if (a.rfind(L"--pages=", 0) == 0) {
            languageArguments.pagesFolder = a.substr(8);
        } else if (a.rfind(L"--shots=", 0) == 0) {
            languageArguments.shotPrefix = a.substr(8);
        } else if (a.rfind(L"--log=", 0) == 0) {
            languageArguments.logFile = a.substr(6);
        }
    }
    ::testing::AddGlobalTestEnvironment(new LanguageEnvironment);
    // The environment's SetUp runs inside this call, so the options above have to be read by now.
    // GoogleTest owns the environment object and deletes it.
    return RUN_ALL_TESTS();
}
