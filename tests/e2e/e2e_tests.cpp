// The sample package end to end under the UI driver: the real start-up
// program, the real runtime library, the real payload.
//   e2e_tests FIXTURES PACKAGE SCREENSHOTS WORK [gtest options]
// FIXTURES comes from make_e2e_fixtures.py; every run gets a temporary
// folder of its own (TMP, TEMP), which must be empty again afterwards.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "gtest/gtest.h"
#include "private_temp_run.h"
#include "ui_driver.h"

namespace {
namespace fs = std::filesystem;

// These globals are filled by wmain before the tests start and only read afterwards. The helpers
// below build their paths from them.
std::wstring fixturesFolder;
std::wstring packagePath;
std::wstring screenshotsFolder;
std::wstring workFolder;
// Empty when the optional fifth argument is not given; the language test then skips itself.
std::wstring userLanguage;  // the user locale's language this run was started in

const wchar_t kTitle[] = L"Norvik Firmware Tool";
const wchar_t kWelcome[] = L"Welcome to Norvik Firmware Tool";
const wchar_t kReadme[] = L"Readme Information";
const wchar_t kFolder[] = L"Destination Folder for Files";
const wchar_t kProgress[] = L"Extracting Files";
const wchar_t kFinal[] = L"Completing Norvik Firmware Tool";
const wchar_t kReplace[] = L"Confirm File Replace";
const wchar_t kAbortQuestion[] = L"Do you really want to abort the extraction process?";
const wchar_t kCorrupt[] =
    L"Fatal Error\r\nThis program has got corrupted internal data: it will exit. Please obtain a "
    L"new copy.";

// Control IDs mean something only together with their window: 20 is the edit field on the folder
// page, but the language test reads the text view of the welcome page under the same number.
constexpr int kNext = 1;
constexpr int kCancel = 2;
constexpr int kBack = 3;
constexpr int kFolderEdit = 20;
constexpr int kOverwrite = 10;
constexpr int kSkip = 11;
constexpr int kStop = 0;
constexpr int kForAll = 12;
// The final page's task boxes: open the destination (ticked), show the notes.
constexpr int kOpenFolderTask = 6;
constexpr int kNotesTask = 7;
const wchar_t kOpenFolderCaption[] = L"Open the folder with the firmware images";
const wchar_t kNotesCaption[] = L"Show the release notes";
// The exit code of a run that the user ended, by Cancel on a page or by a confirmed stop. A failed
// unpacking gives 1 instead.
constexpr DWORD kCancelled = 2;
// Ten firmware images and the release notes.
constexpr size_t kPayloadFiles = 11;

// One line of expected.tsv. The numbers are kept in the form in which the checks read them back
// from disk, so they can be compared without conversion.
struct Entry {
    std::wstring name;  // with backslashes
    uint64_t size;
    // A FILETIME as a single number, high half on top, as WriteTimeOf returns it.
    uint64_t writeTime;
    DWORD attributes;
};

// Reads one entry from each line of the table. A missing table gives an empty list and no error;
// ExpectPayloadTree catches that by asserting the number of entries.
std::vector<Entry> ExpectedEntries() {
    std::vector<Entry> entries;
    std::ifstream file(fs::path(fixturesFolder) / "expected.tsv");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string name;
        Entry entry;
        // The name runs up to the first tab, so it may contain spaces; the three numbers after it
        // are separated by white space.
        std::getline(fields, name, '\t');
        fields >> entry.size >> entry.writeTime >> entry.attributes;
        entry.name = Widen(name);
        // The table is written with forward slashes. They are turned here so that the name can be
        // joined to Windows paths with backslashes.
        for (wchar_t &c : entry.name) {
            if (c == L'/') {
                c = L'\\';
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

// Binary mode keeps line ends as they are, which the byte comparison and the log checks for CR LF
// depend on. A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Gives 0 when the file cannot be opened, which then shows up as a wrong time in the caller's
// comparison. The raw FILETIME is used because the expected table holds the same units, without
// the conversion that the filesystem library's clock would need.
uint64_t WriteTimeOf(const std::wstring &path) {
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    FILETIME written = {};
    GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    // The high half is widened before the shift, because a 32-bit value cannot be shifted by 32.
    // High 1 and low 5 give 4294967301.
    return uint64_t{written.dwHighDateTime} << 32 | written.dwLowDateTime;
}

// Counts regular files at any depth and leaves folders out. With the error code passed in, a
// folder that is not there counts as 0 and does not throw.
size_t CountFiles(const std::wstring &folder) {
    size_t count = 0;
    std::error_code error;
    for (const auto &item : fs::recursive_directory_iterator(folder, error)) {
        count += item.is_regular_file() ? 1 : 0;
    }
    return count;
}

// The destination holds what `7zz x` made of the payload: the same bytes,
// write times and attributes, and nothing else.
void ExpectPayloadTree(const std::wstring &destination) {
    const std::vector<Entry> entries = ExpectedEntries();
    // Without this check an empty or shortened table would let the loop below pass with little or
    // nothing compared.
    ASSERT_EQ(entries.size(), kPayloadFiles);
    for (const Entry &entry : entries) {
        SCOPED_TRACE(Narrow(entry.name));
        const std::wstring path = destination + L"\\" + entry.name;
        const std::string bytes = ReadAll(path);
        EXPECT_EQ(bytes.size(), entry.size);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files into the
        // test output.
        EXPECT_TRUE(bytes == ReadAll(fs::path(fixturesFolder) / L"expected" / entry.name));
        EXPECT_EQ(WriteTimeOf(path), entry.writeTime);
        // Only these four attributes are compared. The file system may set others by itself, such
        // as the one for content indexing, and they say nothing about the extraction.
        const DWORD mask = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE;
        EXPECT_EQ(GetFileAttributesW(path.c_str()) & mask, entry.attributes);
    }
    // The loop has shown that the expected files are there; an equal count shows that nothing was
    // added to them.
    EXPECT_EQ(CountFiles(destination), entries.size());
}

// Gives a path below the work folder at which nothing from an earlier run should be left. It only
// removes and does not create: several tests check that a cancelled or failed run made no
// destination, and callers that need the folder create it themselves. It serves for log files as
// well. The error code is ignored so that a missing path is no failure.
std::wstring Fresh(const std::wstring &name) {
    const std::wstring path = workFolder + L"\\" + name;
    std::error_code error;
    fs::remove_all(path, error);
    return path;
}

// The numbers in the picture names run across the tests: 1 to 3 and 5 come from the full wizard
// run, 4 and 7 from the cancelled extraction, 6 from the overwrite questions, 8 and 9 from the
// damaged packages.
std::wstring Shot(const wchar_t *name) {
    return screenshotsFolder + L"\\" + name;
}

struct PackageRun {
    UiRunResult result;
    std::wstring temp;
};

// Runs a package with a temporary folder of its own and checks afterwards
// that its staging folder is gone.
PackageRun RunPackage(const std::wstring &package, const std::vector<std::wstring> &args,
                      const UiScript &script, const std::wstring &name,
                      const std::wstring &startFolder = L"") {
    PackageRun run;
    // The folder is named after the run, so the first and the second run of one test, such as
    // again-first and again, do not share it.
    run.temp = Fresh(name + L"-temp");
    UiRunOptions options;
    options.workingDirectory = startFolder;
    // The limit for the whole run, above the minute that the scripts allow for a first window.
    options.timeoutMs = 120000;
    run.result = RunWithPrivateTemp(package, args, script, run.temp, options);
    return run;
}

// Finds a recorded window by a piece of its text. Occurrence counts from 0 and goes down only when
// the text matched, because the right side of the && is not evaluated otherwise. For welcome,
// read-me, welcome with occurrence 1, the first welcome lowers it to 0 and the second is returned.
// The pointer leads into the run's result and is valid as long as that lives.
const UiWindowRecord *Page(const UiRunResult &r, const wchar_t *text, int occurrence = 0) {
    for (const UiWindowRecord &window : r.windows) {
        if (window.AllTexts().find(text) != std::wstring::npos && occurrence-- == 0) {
            return &window;
        }
    }
    return nullptr;
}

// False stands for a missing page, a missing control and a disabled control alike, so callers may
// pass the result of Page without checking it first.
bool Enabled(const UiWindowRecord *window, int id) {
    const UiControlRecord *control = window ? window->Control(id) : nullptr;
    return control != nullptr && control->enabled;
}

// Carries the wanted text into the EnumWindows callback and the window back out. The text is
// borrowed and must outlive the search.
struct ShellWindowSearch {
    const std::wstring *fragment;
    HWND found;
};

BOOL CALLBACK FindShellWindow(HWND window, LPARAM context) {
    auto *search = reinterpret_cast<ShellWindowSearch *>(context);
    wchar_t caption[512];
    // Invisible windows are left out because programs keep hidden helper windows that may carry
    // similar captions. A caption longer than 511 characters is compared only by its beginning.
    if (IsWindowVisible(window) && GetWindowTextW(window, caption, 512) > 0 &&
        std::wstring(caption).find(*search->fragment) != std::wstring::npos) {
        search->found = window;
        // Returning FALSE ends the enumeration, so the first match is the one that is closed.
        return FALSE;
    }
    return TRUE;
}

// A task started a program of its own (the shell's file browser, an
// editor): its window, found by a fragment of its caption, is closed again
// so that it stands in front of no later run. False when none came.
bool CloseStartedWindow(const std::wstring &fragment, DWORD timeoutMs = 20000) {
    ShellWindowSearch search = {&fragment, nullptr};
    // The started program comes up on its own time, possibly after the package has ended, so the
    // desktop is searched again every 50 ms until the deadline.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!search.found && GetTickCount64() < deadline) {
        EnumWindows(FindShellWindow, reinterpret_cast<LPARAM>(&search));
        if (!search.found) {
            Sleep(50);
        }
    }
    if (!search.found) {
        return false;
    }
    // Posted and not sent, so a busy window of another program cannot block the test here. The
    // wait that follows has its own limit of ten seconds, and the result is true even if the
    // window is still there after it.
    PostMessageW(search.found, WM_CLOSE, 0, 0);
    const ULONGLONG gone = GetTickCount64() + 10000;
    while (IsWindow(search.found) && GetTickCount64() < gone) {
        Sleep(20);
    }
    return true;
}

// Welcome, read-me and folder pages passed with Next into `destination`.
void ToExtraction(UiScript &script, const std::wstring &destination, bool screenshots = false) {
    // The first page gets a minute because the package has to start before it can show anything.
    // Each step is completed before the next one is added, and Click comes last in it because it
    // leaves the page.
    UiStep &welcome = script.Step().WaitText(kWelcome).Timeout(60000);
    if (screenshots) {
        welcome.Screenshot(Shot(L"1-welcome.png"));
    }
    welcome.Click(kNext);
    UiStep &readme = script.Step().WaitText(kReadme);
    if (screenshots) {
        readme.Screenshot(Shot(L"2-readme.png"));
    }
    readme.Click(kNext);
    // The destination is typed before the picture is taken, so the screenshot shows it.
    UiStep &folder = script.Step().WaitText(kFolder).SetText(kFolderEdit, destination);
    if (screenshots) {
        folder.Screenshot(Shot(L"3-folder.png"));
    }
    folder.Click(kNext);
}

TEST(Wizard, NextThroughToCloseExtractsThePayload) {
    // The last part of this path is what CloseStartedWindow looks for in the file browser's
    // caption, so it should be a name that other open windows do not show.
    const std::wstring destination = Fresh(L"Norvik Firmware");
    UiScript script;
    ToExtraction(script, destination, true);
    script.Step().WaitText(kFinal).Screenshot(Shot(L"5-final.png")).Click(kNext);
    script.ExpectNoMoreWindows();
    const PackageRun run = RunPackage(packagePath, {}, script, L"full");
    ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
    EXPECT_EQ(run.result.exitCode, 0u);
    // The ticked task: the shell's browser on the destination.
    EXPECT_TRUE(CloseStartedWindow(fs::path(destination).filename().wstring()));
    // Back makes sense only where there is a page to return to: not on the first page, and not
    // after the files have been written.
    EXPECT_FALSE(Enabled(Page(run.result, kWelcome), kBack));
    EXPECT_TRUE(Enabled(Page(run.result, kReadme), kBack));
    const UiWindowRecord *final = Page(run.result, kFinal);
    EXPECT_FALSE(Enabled(final, kBack));
    // Nothing is left to cancel once the files are written.
    ASSERT_NE(final, nullptr);
    // A Cancel button that is missing and one that is hidden are both accepted.
    EXPECT_FALSE(final->Control(kCancel) != nullptr && final->Control(kCancel)->visible);
    ASSERT_NE(final->Control(kOpenFolderTask), nullptr);
    ASSERT_NE(final->Control(kNotesTask), nullptr);
    EXPECT_EQ(final->Control(kOpenFolderTask)->text, kOpenFolderCaption);
    EXPECT_EQ(final->Control(kNotesTask)->text, kNotesCaption);
    EXPECT_TRUE(final->Control(kOpenFolderTask)->visible);
    EXPECT_TRUE(final->Control(kNotesTask)->visible);
    ExpectPayloadTree(destination);
}

TEST(Wizard, TheSecondTaskShowsTheReleaseNotes) {
    const std::wstring destination = Fresh(L"notes");
    UiScript script;
    ToExtraction(script, destination);
    // The first task is ticked by default, so it is cleared here; otherwise a file browser would
    // open next to the notes and stay open, as this test closes only the editor.
    script.Step()
        .WaitText(kFinal)
        .Check(kOpenFolderTask, false)
        .Check(kNotesTask, true)
        .Click(kNext);
    script.ExpectNoMoreWindows();
    const PackageRun run = RunPackage(packagePath, {}, script, L"notes");
    ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
    EXPECT_EQ(run.result.exitCode, 0u);
    // Wine's editor names the file in its caption.
    EXPECT_TRUE(CloseStartedWindow(L"RELEASE-NOTES"));
}

TEST(Wizard, CancelOnEachPageEndsWithTwoAndExtractsNothing) {
    // The second number says how many pages are passed with Next before the Cancel. For the folder
    // page it is 2: welcome and read-me are passed, then the third step cancels.
    const struct {
        const wchar_t *page;
        int nextsBefore;
    } cases[] = {{kWelcome, 0}, {kReadme, 1}, {kFolder, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(Narrow(c.page));
        const std::wstring destination = Fresh(L"cancel");
        UiScript script;
        const wchar_t *pages[] = {kWelcome, kReadme, kFolder};
        for (int i = 0; i < c.nextsBefore; ++i) {
            script.Step().WaitText(pages[i]).Timeout(60000).Click(kNext);
        }
        UiStep &last = script.Step().WaitText(c.page).Timeout(60000);
        // This compares addresses, not texts. It works because the table holds the same kFolder
        // array; a literal with equal text written into the table would not be recognised.
        if (c.page == kFolder) {
            last.SetText(kFolderEdit, destination);
        }
        last.Click(kCancel);
        script.ExpectNoMoreWindows();
        const PackageRun run = RunPackage(packagePath, {}, script, L"cancel");
        ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
        EXPECT_EQ(run.result.exitCode, kCancelled);
        // Even the folder typed on the folder page must not exist: the destination may be created
        // only once the extraction begins.
        EXPECT_FALSE(fs::exists(destination));
    }
}

TEST(Wizard, BackReturnsToThePreviousPage) {
    // Read-me, Back: the welcome page again, Back still disabled.
    {
        UiScript script;
        script.Step().WaitText(kWelcome).Timeout(60000).Click(kNext);
        script.Step().WaitText(kReadme).Click(kBack);
        script.Step().WaitText(kWelcome).Click(kCancel);
        script.ExpectNoMoreWindows();
        const PackageRun run = RunPackage(packagePath, {}, script, L"back-readme");
        ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
        EXPECT_EQ(run.result.exitCode, kCancelled);
        // Occurrence 1 is the second welcome page, the one reached with Back.
        EXPECT_FALSE(Enabled(Page(run.result, kWelcome, 1), kBack));
    }
    // Folder, Back: the read-me page; the folder typed before is forgotten.
    {
        const std::wstring typed = Fresh(L"typed-then-left");
        UiScript script;
        script.Step().WaitText(kWelcome).Timeout(60000).Click(kNext);
        script.Step().WaitText(kReadme).Click(kNext);
        script.Step().WaitText(kFolder).SetText(kFolderEdit, typed).Click(kBack);
        script.Step().WaitText(kReadme).Click(kNext);
        script.Step().WaitText(kFolder).Click(kCancel);
        script.ExpectNoMoreWindows();
        const PackageRun run = RunPackage(packagePath, {}, script, L"back-folder");
        ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
        EXPECT_EQ(run.result.exitCode, kCancelled);
        EXPECT_TRUE(Enabled(Page(run.result, kReadme, 1), kBack));
        const UiWindowRecord *again = Page(run.result, kFolder, 1);
        ASSERT_NE(again, nullptr);
        ASSERT_NE(again->Control(kFolderEdit), nullptr);
        EXPECT_NE(again->Control(kFolderEdit)->text, typed);
        // The description's default folder, below the user's documents.
        const std::wstring shown = again->Control(kFolderEdit)->text;
        const std::wstring ending = L"\\Documents\\Norvik Firmware";
        // Only the end of the path is compared, since the part before it depends on the user's
        // profile. The size is checked first because the subtraction would wrap round for a
        // shorter text.
        EXPECT_TRUE(shown.size() > ending.size() &&
                    shown.compare(shown.size() - ending.size(), ending.size(), ending) == 0)
            << std::string(shown.begin(), shown.end());
        EXPECT_FALSE(fs::exists(typed));
    }
}

// A first, unattended run fills the destination; the files are then made
// recognisable, so that a second run shows which ones it replaced.
std::wstring PreparedDestination(const std::wstring &name) {
    const std::wstring destination = Fresh(name);
    UiScript none;
    none.ExpectNoMoreWindows();
    const PackageRun first =
        RunPackage(packagePath, {L"/S", L"/D=" + destination}, none, name + L"-first");
    // EXPECT and not ASSERT, because ASSERT can be used only in functions that return nothing. A
    // failed first run is reported here, and the test goes on.
    EXPECT_EQ(first.result.exitCode, 0u) << first.result.Summary();
    // Each payload file is cut down to three letters, which also changes its size and write time.
    // A later ExpectPayloadTree therefore proves that the second run restored all of them.
    for (const Entry &entry : ExpectedEntries()) {
        std::ofstream(fs::path(destination) / entry.name, std::ios::binary | std::ios::trunc)
            << "old";
    }
    return destination;
}

// Counts the payload files that still hold exactly the marker text. A file that is missing or was
// replaced is not counted.
size_t CountOld(const std::wstring &destination) {
    size_t old = 0;
    for (const Entry &entry : ExpectedEntries()) {
        old += ReadAll(fs::path(destination) / entry.name) == "old" ? 1 : 0;
    }
    return old;
}

TEST(Wizard, SecondRunAsksBeforeEveryOverwrite) {
    // Each case gives the answers to the replace questions and what they must lead to. With 11
    // payload files, overwriting two and then stopping leaves 11 - 2 = 9 old files after 3
    // questions; a choice made for all files needs 1 question.
    const struct {
        const wchar_t *what;
        std::function<void(UiScript &)> answers;
        DWORD exitCode;
        size_t oldLeft;
        size_t questions;
    } cases[] = {
        {L"overwrite each",
         [](UiScript &s) {
             // The first question stands outside the loop for its screenshot; the loop starts at 1
             // and answers the other ten.
             s.Step().WaitCaption(kReplace).Screenshot(Shot(L"6-overwrite.png")).Click(kOverwrite);
             for (size_t i = 1; i < kPayloadFiles; ++i) {
                 s.Step().WaitCaption(kReplace).Click(kOverwrite);
             }
         },
         0, 0, kPayloadFiles},
        {L"skip each",
         [](UiScript &s) {
             for (size_t i = 0; i < kPayloadFiles; ++i) {
                 s.Step().WaitCaption(kReplace).Click(kSkip);
             }
         },
         0, kPayloadFiles, kPayloadFiles},
        {L"overwrite all",
         [](UiScript &s) { s.Step().WaitCaption(kReplace).Check(kForAll).Click(kOverwrite); }, 0, 0,
         1},
        {L"skip all",
         [](UiScript &s) { s.Step().WaitCaption(kReplace).Check(kForAll).Click(kSkip); }, 0,
         kPayloadFiles, 1},
        {L"overwrite two, then stop",
         [](UiScript &s) {
             s.Step().WaitCaption(kReplace).Click(kOverwrite);
             s.Step().WaitCaption(kReplace).Click(kOverwrite);
             s.Step().WaitCaption(kReplace).Click(kStop);
             s.Step().WaitText(kAbortQuestion).Click(IDYES);
         },
         kCancelled, kPayloadFiles - 2, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Narrow(c.what));
        const std::wstring destination = PreparedDestination(L"again");
        UiScript script;
        ToExtraction(script, destination);
        c.answers(script);
        // A stopped run shows no final page, so a step waiting for one would fail. In the other
        // cases the task is cleared, which keeps a file browser from opening for every case.
        if (c.exitCode == 0) {
            script.Step().WaitText(kFinal).Check(kOpenFolderTask, false).Click(kNext);
        }
        script.ExpectNoMoreWindows();
        const PackageRun run = RunPackage(packagePath, {}, script, L"again");
        ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
        EXPECT_EQ(run.result.exitCode, c.exitCode);
        EXPECT_EQ(CountOld(destination), c.oldLeft);
        size_t questions = 0;
        // Counting the boxes shows that the choice for all files really silenced the later
        // questions; the files on disk alone would not tell.
        for (const UiWindowRecord &window : run.result.windows) {
            questions += window.caption == kReplace ? 1 : 0;
        }
        EXPECT_EQ(questions, c.questions);
        if (c.oldLeft == 0) {
            ExpectPayloadTree(destination);
        }
    }
}

TEST(Wizard, CancelDuringExtractionAsksFirst) {
    // The overwrite question holds the extraction while the progress page
    // is up, so its Cancel is pressed at a known point. A confirmed stop is
    // seen right after the answer: not even the answered file is replaced.
    const struct {
        int answer;
        DWORD exitCode;
        size_t oldLeft;
    } cases[] = {{IDYES, kCancelled, kPayloadFiles}, {IDNO, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer == IDYES ? "Yes" : "No");
        // The files must be there already, since the question about the first of them is what
        // holds the extraction still.
        const std::wstring destination = PreparedDestination(L"stop");
        UiScript script;
        ToExtraction(script, destination);
        UiStep &progress = script.Step().WaitText(kProgress);
        if (c.answer == IDYES) {
            progress.Screenshot(Shot(L"4-progress.png"));
        }
        progress.Click(kCancel);
        UiStep &question = script.Step().WaitText(kAbortQuestion);
        if (c.answer == IDYES) {
            question.Screenshot(Shot(L"7-abort-question.png"));
        }
        question.Click(c.answer);
        // The replace question was open all along and still needs an answer, whichever way the
        // abort question went. After Yes the overwrite is given but all 11 files stay old; after
        // No it applies to all of them and none stays old.
        script.Step().WaitCaption(kReplace).Check(kForAll).Click(kOverwrite);
        if (c.exitCode == 0) {
            script.Step().WaitText(kFinal).Check(kOpenFolderTask, false).Click(kNext);
        }
        script.ExpectNoMoreWindows();
        const PackageRun run = RunPackage(packagePath, {}, script, L"stop");
        ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
        EXPECT_EQ(run.result.exitCode, c.exitCode);
        EXPECT_EQ(CountOld(destination), c.oldLeft);
        const UiWindowRecord *box = Page(run.result, kAbortQuestion);
        ASSERT_NE(box, nullptr);
        // The abort question carries the program's own title and the warning icon, unlike the
        // error boxes of the damaged packages.
        EXPECT_EQ(box->caption, kTitle);
        EXPECT_EQ(box->icon, UiIconKind::Warning);
    }
}

TEST(Unattended, ExtractsWithoutShowingAnything) {
    for (const wchar_t *package : {L"", L"signed.exe"}) {
        // The loop covers packagePath itself and then signed.exe from the fixtures, which must
        // behave the same way.
        const std::wstring path = *package ? fixturesFolder + L"\\" + package : packagePath;
        SCOPED_TRACE(Narrow(path));
        const std::wstring destination = Fresh(L"unattended");
        UiScript none;
        none.ExpectNoMoreWindows();
        const PackageRun run = RunPackage(path, {L"/S", L"/D=" + destination}, none, L"unattended");
        ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
        EXPECT_EQ(run.result.exitCode, 0u);
        EXPECT_TRUE(run.result.windows.empty());
        ExpectPayloadTree(destination);
        // No task without /TASKS=, though the first is ticked by default.
        EXPECT_FALSE(CloseStartedWindow(fs::path(destination).filename().wstring(), 3000));
    }
}

TEST(Unattended, TasksRunOnlyWhenTheCommandLineAsks) {
    const std::wstring destination = Fresh(L"unattended-task");
    // The log's path is cleared beforehand, so the lines found later come from this run.
    const std::wstring log = Fresh(L"unattended-task.log");
    UiScript none;
    none.ExpectNoMoreWindows();
    const PackageRun run =
        RunPackage(packagePath, {L"/S", L"/TASKS=1", L"/LOG=" + log, L"/D=" + destination}, none,
                   L"unattended-task");
    ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
    EXPECT_EQ(run.result.exitCode, 0u);
    // The task's window is expected even though the run itself was silent. The log must account
    // for both tasks, the one that ran and the one left out.
    EXPECT_TRUE(CloseStartedWindow(fs::path(destination).filename().wstring()));
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find("task 1 (Open the folder with the firmware images): open-folder "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("task 2 (Show the release notes): not asked for"), std::string::npos)
        << text;
}

// Splits the log into lines and takes off the time stamp, so that tests can compare the events
// alone. The format of the stamp is checked on the way, for each line.
std::vector<std::string> LogLines(const std::wstring &log) {
    std::vector<std::string> lines;
    std::istringstream text(ReadAll(log));
    std::string line;
    while (std::getline(text, line)) {
        // The file is read in binary mode, so the carriage return of each line end is still there
        // and would spoil comparisons such as the one with the exit code line.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // "YYYY-MM-DD hh:mm:ss " before every event.
        EXPECT_GT(line.size(), 20u);
        EXPECT_EQ(line[4], '-');
        EXPECT_EQ(line[13], ':');
        // The stamp is 10 characters of date, a space, 8 of time and a space, so the event starts
        // at position 20.
        lines.push_back(line.size() > 20 ? line.substr(20) : line);
    }
    return lines;
}

size_t CountStartingWith(const std::vector<std::string> &lines, const std::string &start) {
    size_t count = 0;
    for (const std::string &line : lines) {
        // Comparing from position 0 also works for a line shorter than the wanted start: it is
        // then simply unequal.
        count += line.compare(0, start.size(), start) == 0 ? 1 : 0;
    }
    return count;
}

TEST(Unattended, SecondRunNeverWaitsAndTakesTheOverwriteAnswer) {
    // Without the option the package's own answer applies, which is to overwrite. The last case
    // spells the option in other letter cases and expects the same result as /O=skip.
    const struct {
        const wchar_t *option;  // nullptr: the package's answer
        size_t oldLeft;
        const char *logged;
    } cases[] = {
        {nullptr, 0, "overwritten: "},
        {L"/O=overwrite", 0, "overwritten: "},
        {L"/O=skip", kPayloadFiles, "skipped: "},
        {L"/o=SKIP", kPayloadFiles, "skipped: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option ? Narrow(c.option) : "no /O=");
        const std::wstring destination = PreparedDestination(L"twice");
        const std::wstring log = Fresh(L"twice.log");
        std::vector<std::wstring> args = {L"/S", L"/LOG=" + log};
        if (c.option) {
            args.push_back(c.option);
        }
        args.push_back(L"/D=" + destination);
        UiScript none;
        none.ExpectNoMoreWindows();
        const PackageRun run = RunPackage(packagePath, args, none, L"twice");
        ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
        EXPECT_EQ(run.result.exitCode, 0u);
        EXPECT_TRUE(run.result.windows.empty());
        EXPECT_EQ(CountOld(destination), c.oldLeft);
        if (c.oldLeft == 0) {
            ExpectPayloadTree(destination);
        }
        const std::vector<std::string> lines = LogLines(log);
        // The checks below reach for the first two lines and the last one, so too short a log must
        // end the test here.
        ASSERT_GE(lines.size(), 14u);
        EXPECT_EQ(lines[0].rfind("start: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("/LOG="), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].rfind("package: Norvik Firmware Tool (", 0), 0u) << lines[1];
        // The destination appears once in the log, and each of the 11 files has its own line
        // saying what was done with it.
        EXPECT_EQ(CountStartingWith(lines, "destination: " + Narrow(destination)), 1u);
        EXPECT_EQ(CountStartingWith(lines, c.logged), kPayloadFiles);
        EXPECT_EQ(lines.back(), "exit code: 0");
    }
}

TEST(Unattended, RelativeFolderIsTakenFromTheStartingFolder) {
    const std::wstring start = Fresh(L"start here");
    // Fresh only removes, but a process can be started only in a folder that exists.
    fs::create_directories(start);
    // The given folder is joined to the starting folder and its dots are resolved: .\a\..\Dotted
    // lands in Dotted although a does not exist, and ..\beside start lands next to the starting
    // folder.
    const struct {
        const wchar_t *given;
        std::wstring lands;
    } cases[] = {
        {L"Firmware", start + L"\\Firmware"},
        {L".\\a\\..\\Dotted", start + L"\\Dotted"},
        {L"..\\beside start", workFolder + L"\\beside start"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Narrow(c.given));
        std::error_code error;
        // These targets do not come from Fresh, so leftovers are removed here; they would distort
        // the file count.
        fs::remove_all(c.lands, error);
        const std::wstring log = Fresh(L"relative.log");
        UiScript none;
        none.ExpectNoMoreWindows();
        const PackageRun run =
            RunPackage(packagePath, {L"/S", L"/LOG=" + log, std::wstring(L"/D=") + c.given}, none,
                       L"relative", start);
        ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
        EXPECT_EQ(run.result.exitCode, 0u);
        ExpectPayloadTree(c.lands);
        // The log must name the full resolved path, not the text as it was given.
        EXPECT_EQ(CountStartingWith(LogLines(log), "destination: " + Narrow(c.lands)), 1u);
    }
}

TEST(Unattended, PackageInAFolderWithTextKeysAndVariablesInItsName) {
    // These names look like a text key, an environment variable and a mix of the two. The package
    // must use its own path literally, or it would not find itself and its payload.
    for (const wchar_t *folder : {L"#Back", L"%TEMP%", L"100% #Next"}) {
        SCOPED_TRACE(Narrow(folder));
        const std::wstring home = Fresh(folder);
        fs::create_directories(home);
        const std::wstring package = home + L"\\Setup.exe";
        fs::copy_file(packagePath, package);
        const std::wstring destination = Fresh(L"from-odd-folder");
        UiScript none;
        none.ExpectNoMoreWindows();
        const PackageRun run =
            RunPackage(package, {L"/S", L"/D=" + destination}, none, L"odd-folder");
        ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
        EXPECT_EQ(run.result.exitCode, 0u);
        ExpectPayloadTree(destination);
    }
}

TEST(Wizard, FolderTextIsTakenLiterallyAndRelativeToTheStartingFolder) {
    const std::wstring start = Fresh(L"page start");
    fs::create_directories(start);
    // The page must treat typed text as the command line does: a relative name starts from the
    // starting folder, while %TEMP% and #Stop stay as they are and become the names of real
    // folders.
    const struct {
        std::wstring typed;
        std::wstring lands;
    } cases[] = {
        {L"Firmware", start + L"\\Firmware"},
        {workFolder + L"\\%TEMP%", workFolder + L"\\%TEMP%"},
        {workFolder + L"\\#Stop", workFolder + L"\\#Stop"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Narrow(c.typed));
        std::error_code error;
        fs::remove_all(c.lands, error);
        UiScript script;
        ToExtraction(script, c.typed);
        script.Step().WaitText(kFinal).Check(kOpenFolderTask, false).Click(kNext);
        script.ExpectNoMoreWindows();
        const PackageRun run = RunPackage(packagePath, {}, script, L"page-folder", start);
        ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
        EXPECT_EQ(run.result.exitCode, 0u);
        ExpectPayloadTree(c.lands);
    }
}

TEST(Damaged, EachDamageShowsItsBoxesAndExitCode) {
    std::string failing;
    std::string written;
    std::ifstream damage(fs::path(fixturesFolder) / "damaged-payload.txt");
    // The first line names the entry that cannot be unpacked, the second one that is written
    // before the damage is reached.
    std::getline(damage, failing);
    std::getline(damage, written);
    const wchar_t kUnpackError[] =
        L"An unexpected error occurred while unpacking file(s). Error code: 1";
    const struct {
        const wchar_t *file;
        bool silent;
        std::vector<std::wstring> boxes;
        DWORD exitCode;
        const wchar_t *screenshot;
    } cases[] = {
        {L"truncated.exe", false, {kCorrupt}, 0xFFFFFFFD, L"8-corrupt-package.png"},
        // Unattended, not even the start-up program's own box waits.
        {L"damaged-runtime.exe", true, {}, 0xFFFFFFFD, nullptr},
        {L"damaged-payload.exe", false, {L"Unknown error", kUnpackError}, 1, L"9-unpack-error.png"},
        // Unattended: the same failure, no box; the log says why.
        {L"damaged-payload.exe", true, {}, 1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Narrow(c.file) + (c.silent ? " /S" : ""));
        const std::wstring destination = Fresh(L"damaged");
        const std::wstring log = Fresh(L"damaged.log");
        UiScript script;
        // Only the damaged payload lets the wizard come up, so only then are its pages passed
        // first. The truncated package fails before any page, and its script starts with the error
        // box.
        if (!c.silent && c.exitCode == 1) {
            ToExtraction(script, destination);
        }
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            UiStep &step = script.Step().WaitCaption(kTitle).WaitText(c.boxes[i]).Timeout(60000);
            // Where a failure shows two boxes, only the last one is pictured.
            if (c.screenshot != nullptr && i + 1 == c.boxes.size()) {
                step.Screenshot(Shot(c.screenshot));
            }
            step.Click(IDOK);
        }
        script.ExpectNoMoreWindows();
        std::vector<std::wstring> args = {L"/LOG=" + log, L"/D=" + destination};
        if (c.silent) {
            // Put in front so that /D= stays the last argument, as in the other runs.
            args.insert(args.begin(), L"/S");
        }
        const PackageRun run =
            RunPackage(fixturesFolder + L"\\" + c.file, args, script, L"damaged");
        ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
        EXPECT_EQ(run.result.exitCode, c.exitCode);
        std::vector<const UiWindowRecord *> boxes;
        for (const UiWindowRecord &window : run.result.windows) {
            // Message boxes carry an icon and the wizard's pages do not, which is how the two are
            // told apart here.
            if (window.icon != UiIconKind::None) {
                boxes.push_back(&window);
            }
        }
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            // The whole text of the box is compared, whereas the script's wait only looks for it
            // in the window.
            EXPECT_EQ(boxes[i]->TextsOf(L"Static"), c.boxes[i]);
            EXPECT_EQ(boxes[i]->icon, UiIconKind::Error);
        }
        if (c.exitCode == 1) {
            // The blocks before the damaged one are written; the damaged
            // entry is not left behind half written.
            EXPECT_TRUE(fs::exists(fs::path(destination) / Widen(written))) << written;
            EXPECT_FALSE(fs::exists(fs::path(destination) / Widen(failing)));
            const std::string text = ReadAll(log);
            EXPECT_NE(text.find("error: Unknown error\r\n"), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("error: ") + Narrow(kUnpackError)), std::string::npos);
            EXPECT_NE(text.find("exit code: 1\r\n"), std::string::npos) << text;
        } else {
            // A package found to be corrupt at the start must stop before it creates the
            // destination.
            EXPECT_FALSE(fs::exists(destination));
        }
    }
}

// The sample under a German, Japanese or Arabic user locale: every page
// speaks that language, and the Arabic one is mirrored (Cancel left of
// Next, the text beside the picture on the left).
TEST(Languages, SampleSpeaksTheUsersLanguage) {
    const struct {
        const wchar_t *tag;
        const wchar_t *next;
        const wchar_t *folderPrompt;
        bool rightToLeft;
    } languages[] = {
        {L"de", L"&Weiter >", L"Bitte wählen Sie den Zielordner:", false},
        {L"ja", L"次へ(&N) >", L"展開先のフォルダーを選択してください:", false},
        {L"ar", L"ال&تالي >", L"يُرجى تحديد المجلد الوجهة:", true},
    };
    // The language given on the command line must equal a tag exactly. Without a match the search
    // returns the end of the table, which must not be dereferenced, so the test is skipped first.
    const auto *language = std::find_if(std::begin(languages), std::end(languages),
                                        [](const auto &l) { return userLanguage == l.tag; });
    if (language == std::end(languages)) {
        GTEST_SKIP() << "run in a German, Japanese or Arabic user locale only";
    }
    const std::wstring destination = Fresh(L"language-" + userLanguage);
    UiScript script;
    // The page titles are translated as well, so the pages are recognised by the label of their
    // Next button and not by the English constants.
    script.Step().WaitControl(kNext).WaitText(language->next).Timeout(60000).Click(kNext);
    script.Step().WaitText(language->next).Click(kNext);
    script.Step().WaitText(language->folderPrompt).SetText(kFolderEdit, destination).Click(kNext);
    // The sample's first task is ticked; this run checks the pages, not the task.
    script.Step().WaitControl(kOpenFolderTask).Check(kOpenFolderTask, false).Click(kNext);
    script.ExpectNoMoreWindows();
    const PackageRun run = RunPackage(packagePath, {}, script, L"language");
    ASSERT_TRUE(run.result.Ok()) << run.result.Summary();
    EXPECT_EQ(run.result.exitCode, 0u);
    ExpectPayloadTree(destination);

    // Several pages carry this label; the first one recorded is the welcome page.
    const UiWindowRecord *welcome = Page(run.result, language->next);
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ((welcome->exStyle & WS_EX_LAYOUTRTL) != 0, language->rightToLeft);
    const UiControlRecord *next = welcome->Control(kNext);
    const UiControlRecord *cancel = welcome->Control(kCancel);
    const UiControlRecord *view = welcome->Control(20);
    ASSERT_TRUE(next && cancel && view);
    // All the rectangles are compared in the same coordinates. A window from 100 to 600 has its
    // middle at 350; mirrored, the text must begin left of that, otherwise it must end right of
    // it.
    const LONG middle = (welcome->rect.left + welcome->rect.right) / 2;
    if (language->rightToLeft) {
        EXPECT_LT(cancel->rect.right, next->rect.left);
        EXPECT_LT(view->rect.left, middle);
    } else {
        EXPECT_LT(next->rect.right, cancel->rect.left);
        EXPECT_GT(view->rect.right, middle);
    }
    // A page that was forgotten in the translation would most likely still show the English word
    // on its button, so the windows of the run are searched for it.
    for (const UiWindowRecord &window : run.result.windows) {
        EXPECT_EQ(window.AllTexts().find(L"Cancel"), std::wstring::npos)
            << "an English text on " << Narrow(window.caption);
    }
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The test framework has already taken its own options out of argv, so only the program's own
    // arguments are counted. Four are required.
    if (argc < 5) {
        fwprintf(stderr, L"usage: e2e_tests FIXTURES PACKAGE SCREENSHOTS WORK\n");
        return 2;
    }
    fixturesFolder = argv[1];
    packagePath = argv[2];
    screenshotsFolder = argv[3];
    workFolder = argv[4];
    userLanguage = argc > 5 ? argv[5] : L"";
    // Made before the tests run because Fresh and Shot only put paths together and expect these
    // two folders to exist.
    fs::create_directories(screenshotsFolder);
    fs::create_directories(workFolder);
    return RUN_ALL_TESTS();
}
