// The start-up program run end to end under the UI driver: packages made from
// the test stub, a private temporary folder per run, every box and exit code.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_text.h"
#include "tests/support/fixture_path.h"
#include "tests/support/waits.h"
#include "tests/support/window_lookup.h"
#include "ui_driver.h"

namespace {

const wchar_t kTitle[] = L"Test Package";
const wchar_t kTempFolderText[] =
    L"Fatal Error\r\nCannot create temporary folder: the program will exit.";
const wchar_t kRuntimeText[] =
    L"Fatal Error\r\nCannot create temporary runtime: the program will exit.";
const wchar_t kCorruptText[] =
    L"Fatal Error\r\nThis program has got corrupted internal data: it will exit. Please obtain a "
    L"new copy.";
const wchar_t kDuplicateText[] = L"Duplicate file found while unpacking data";
const wchar_t kOpenFailedText[] = L"Can't open output file";
const wchar_t kLoadFailedText[] = L"Unable to load module ZUDuve";
const wchar_t kScriptFaultText[] =
    L"Unexpected error in script: code c0000005.\nPackage execution aborted.";
const wchar_t kPackageFaultText[] =
    L"Unexpected error in package code: code c0000005.\nPackage execution aborted.";
// The staging boxes have no caption of their own: the system's default shows
// (Windows says "Error"; Wine shows something else), so it is not compared.
const wchar_t *const kDefaultCaption = nullptr;

std::wstring Wide(const char *text) {
    return std::wstring(text, text + strlen(text));
}

std::wstring Package(const char *name) {
    return fixtureFolder + L"\\" + Wide(name) + L".exe";
}

// Paths below the fixture folder with the prefix that lifts the 260-unit
// limit: a long temporary folder leaves staging folders out of the reach of
// plain paths.
std::wstring Long(const std::wstring &path) {
    return L"\\\\?\\" + path;
}

void EmptyFolder(const std::wstring &folder) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(Long(folder + L"\\*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            std::wstring path = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                EmptyFolder(path);
                RemoveDirectoryW(Long(path).c_str());
            } else {
                SetFileAttributesW(Long(path).c_str(), 0);
                DeleteFileW(Long(path).c_str());
            }
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
}

// Removes what an earlier run left, then makes the folder anew.
std::wstring FreshFolder(const std::wstring &folder) {
    EmptyFolder(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Names in the folder that begin with "qk": staging folders.
std::vector<std::wstring> StagingFolders(const std::wstring &folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(Long(folder + L"\\qk*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            names.push_back(data.cFileName);
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    return names;
}

bool IsStagingName(const std::wstring &name) {
    if (name.size() != 10 || name.compare(0, 2, L"qk") != 0) {
        return false;
    }
    for (size_t i = 2; i < name.size(); ++i) {
        wchar_t c = name[i];
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) {
            return false;
        }
    }
    return true;
}

enum BoxWatch { kBoxNeverShown, kBoxGoneBeforeCheck, kCheckedWhileShown };

// Waits for the box and lets `check` look at the world while it shows. The
// driver answers the box; it polls more slowly than this, so the check
// nearly always comes first, and a check that came too late is told apart.
template <typename Check>
BoxWatch WhileBoxShows(const wchar_t *text, DWORD timeoutMs, Check check) {
    HWND box = nullptr;
    if (!WaitFor([&] { return (box = FindMessageBoxWithText(text)) != nullptr; }, timeoutMs)) {
        return kBoxNeverShown;
    }
    check();
    return IsWindow(box) && IsWindowVisible(box) ? kCheckedWhileShown : kBoxGoneBeforeCheck;
}

struct Box {
    const wchar_t *caption;
    const wchar_t *text;
};

enum TempSetup { kFreshTemp, kMissingTemp, kTemp259, kTemp260 };

struct RunCase {
    const char *name;
    const char *package;
    std::vector<Box> boxes;  // in order; the last one is answered by the test itself
    DWORD exitCode;
    bool stagedWhileLastBox;  // a staging folder exists while the last box shows
    bool stagedAtEnd;         // only the crash leaves it
    std::vector<std::wstring> environment;
    TempSetup temp;
    const char *doubleScript = nullptr;  // for the runtime double
    bool silent = false;                 // run with /S: no box at all, same exit code
};

void WriteText(const std::wstring &path, const std::string &text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring TempFor(const RunCase &c, const std::wstring &base) {
    switch (c.temp) {
        case kMissingTemp:
            return base + L"\\not-there";
        case kTemp259:
        case kTemp260: {
            // GetTempPathW gives the folder with its trailing backslash.
            size_t length = c.temp == kTemp259 ? 259 : 260;
            std::wstring folder = base + L"\\";
            folder += std::wstring(length - 1 - folder.size(), L't');
            if (c.temp == kTemp259) {
                CreateDirectoryW(folder.c_str(), nullptr);
            }
            return folder;
        }
        default:
            return base;
    }
}

void RunAndCheck(const RunCase &c) {
    SCOPED_TRACE(c.name);
    std::wstring base = FreshFolder(fixtureFolder + L"\\run-" + Wide(c.name));
    std::wstring temp = TempFor(c, base);
    std::wstring stagingParent = c.temp == kMissingTemp ? base : temp;

    UiScript script;
    for (const Box &box : c.boxes) {
        UiStep &step = script.Step().WaitText(box.text);
        if (box.caption) {
            step.WaitCaption(box.caption);
        }
        step.Click(IDOK);
    }
    script.ExpectNoMoreWindows();
    UiRunOptions options;
    options.timeoutMs = 20000;
    options.pollMs = 100;
    options.workingDirectory = base;
    options.environment = c.environment;
    options.environment.push_back(L"TMP=" + temp);
    options.environment.push_back(L"TEMP=" + temp);
    if (c.doubleScript) {
        std::wstring scriptFile = base + L"\\double-script.txt";
        WriteText(scriptFile, c.doubleScript);
        options.environment.push_back(L"RUNTIME_DOUBLE_SCRIPT=" + scriptFile);
    }

    UiRunResult result;
    std::vector<std::wstring> args;
    if (c.silent) {
        args.push_back(L"/S");
    }
    std::thread run([&] { result = RunScripted(Package(c.package), args, script, options); });
    bool stagedWhileBox = false;
    BoxWatch watch = kCheckedWhileShown;
    if (!c.boxes.empty()) {
        watch = WhileBoxShows(c.boxes.back().text, options.timeoutMs,
                              [&] { stagedWhileBox = !StagingFolders(stagingParent).empty(); });
    }
    run.join();

    EXPECT_NE(watch, kBoxNeverShown);
    ASSERT_TRUE(result.Ok()) << result.Summary();
    EXPECT_EQ(result.exitCode, c.exitCode) << std::hex << result.exitCode;
    ASSERT_EQ(result.windows.size(), c.boxes.size()) << result.Summary();
    for (size_t i = 0; i < c.boxes.size(); ++i) {
        const UiWindowRecord &box = result.windows[i];
        if (c.boxes[i].caption) {
            EXPECT_EQ(box.caption, c.boxes[i].caption);
        }
        EXPECT_EQ(box.TextsOf(L"Static").find(c.boxes[i].text) != std::wstring::npos, true)
            << Narrow(box.TextsOf(L"Static"));
        EXPECT_EQ(box.icon, UiIconKind::Error);
        EXPECT_EQ(box.owner, nullptr);
        // The program's own boxes stay on top; the staging boxes are plain.
        // Wine ignores MB_TOPMOST, so there only the plain ones can be told.
        if (!UiRunningUnderWine() || c.boxes[i].caption == kDefaultCaption) {
            EXPECT_EQ(box.topmost, c.boxes[i].caption != kDefaultCaption);
        }
        const UiControlRecord *ok = box.Control(IDOK);
        EXPECT_NE(ok, nullptr);
        EXPECT_EQ(box.Control(IDCANCEL), nullptr);
    }
    if (watch == kCheckedWhileShown) {
        EXPECT_EQ(stagedWhileBox, c.stagedWhileLastBox);
    } else {
        printf("note: %s: the box closed before the folder check could run\n", c.name);
    }
    std::vector<std::wstring> left = StagingFolders(stagingParent);
    EXPECT_EQ(!left.empty(), c.stagedAtEnd);
    for (const std::wstring &name : left) {
        EXPECT_TRUE(IsStagingName(name)) << Narrow(name);
    }
    // Nothing of a hostile name ever lands beside the staging folder.
    EXPECT_EQ(GetFileAttributesW((stagingParent + L"\\evil.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EmptyFolder(base);
}

TEST(StartupRun, EveryRoadEndsWithItsBoxesExitCodeAndNothingLeft) {
    const std::vector<std::wstring> refuseLoad = {L"FAULTY_RUNTIME_MODE=refuse-load"};
    const std::vector<std::wstring> faultInWizard = {L"FAULTY_RUNTIME_MODE=fault-in-evalvar"};
    const std::vector<std::wstring> faultOutside = {L"FAULTY_RUNTIME_MODE=fault-in-initsfx"};
    const RunCase cases[] = {
        // The wizard ends as cancelled (2) when the library shows no page.
        {"runs", "with-double", {}, 2, false, false, {}, kFreshTemp},
        {"runtime behind junk", "behind-junk", {}, 2, false, false, {}, kFreshTemp},
        // Passes the length check. Wine then makes the staging folder (Windows
        // refuses a folder that long: the temporary-folder failure) but no
        // file inside it.
        {"temporary folder of 259 characters",
         "with-double",
         {{kDefaultCaption, kOpenFailedText}, {kTitle, kRuntimeText}},
         0xFFFFFFFE,
         false,
         false,
         {},
         kTemp259},
        {"temporary folder of 260 characters",
         "with-double",
         {{kTitle, kTempFolderText}},
         0xFFFFFFFF,
         false,
         false,
         {},
         kTemp260},
        {"temporary folder missing",
         "with-double",
         {{kTitle, kTempFolderText}},
         0xFFFFFFFF,
         false,
         false,
         {},
         kMissingTemp},
        {"no package data",
         "bare-stub",
         {{kTitle, kCorruptText}},
         0xFFFFFFFD,
         false,
         false,
         {},
         kFreshTemp},
        {"no runtime archive",
         "no-runtime",
         {{kTitle, kCorruptText}},
         0xFFFFFFFD,
         false,
         false,
         {},
         kFreshTemp},
        {"truncated runtime archive",
         "truncated",
         {{kTitle, kCorruptText}},
         0xFFFFFFFD,
         false,
         false,
         {},
         kFreshTemp},
        {"damaged entry",
         "damaged-third",
         {{kTitle, kCorruptText}},
         0xFFFFFFFD,
         false,
         false,
         {},
         kFreshTemp},
        {"unsupported method",
         "ppmd",
         {{kTitle, kCorruptText}},
         0xFFFFFFFD,
         false,
         false,
         {},
         kFreshTemp},
        {"name leaving the staging folder",
         "hostile-parent",
         {{kTitle, kCorruptText}},
         0xFFFFFFFD,
         false,
         false,
         {},
         kFreshTemp},
        {"name too long",
         "name-259",
         {{kTitle, kRuntimeText}},
         0xFFFFFFFE,
         false,
         false,
         {},
         kFreshTemp},
        {"duplicate entry",
         "duplicate",
         {{kDefaultCaption, kDuplicateText}, {kTitle, kRuntimeText}},
         0xFFFFFFFE,
         false,
         false,
         {},
         kFreshTemp},
        // A character Windows never allows in a name: refused like a name
        // that leaves the folder, before anything is opened.
        {"forbidden character in a name",
         "unopenable",
         {{kTitle, kCorruptText}},
         0xFFFFFFFD,
         false,
         false,
         {},
         kFreshTemp},
        {"library missing",
         "no-library",
         {{kTitle, kLoadFailedText}},
         0xFFFFFFFE,
         true,
         false,
         {},
         kFreshTemp},
        {"library refuses to load",
         "faulty",
         {{kTitle, kLoadFailedText}},
         0xFFFFFFFE,
         true,
         false,
         refuseLoad,
         kFreshTemp},
        {"fault inside the wizard",
         "faulty",
         {{kTitle, kScriptFaultText}},
         0xFFFFFFFC,
         true,
         false,
         faultInWizard,
         kFreshTemp},
        // Unattended, the start-up failures end without a box: nobody is
        // there to answer it.
        {"silent: temporary folder missing",
         "with-double",
         {},
         0xFFFFFFFF,
         false,
         false,
         {},
         kMissingTemp,
         nullptr,
         true},
        {"silent: no package data",
         "bare-stub",
         {},
         0xFFFFFFFD,
         false,
         false,
         {},
         kFreshTemp,
         nullptr,
         true},
        {"silent: duplicate entry",
         "duplicate",
         {},
         0xFFFFFFFE,
         false,
         false,
         {},
         kFreshTemp,
         nullptr,
         true},
        {"silent: library missing",
         "no-library",
         {},
         0xFFFFFFFE,
         false,
         false,
         {},
         kFreshTemp,
         nullptr,
         true},
        {"silent: fault outside the wizard",
         "faulty",
         {},
         0xC0000005,
         false,
         true,
         faultOutside,
         kFreshTemp,
         nullptr,
         true},
        {"fault outside the wizard",
         "faulty",
         {{kTitle, kPackageFaultText}},
         0xC0000005,
         true,
         true,
         faultOutside,
         kFreshTemp},
    };
    for (const RunCase &c : cases) {
        RunAndCheck(c);
    }
}

std::vector<std::string> ReadLines(const std::wstring &path);

// An exception in the extraction while the progress page is open: the page's
// thread holds the library, so the failure path must end it before the
// unloads, or the staging folder stays behind.
TEST(StartupRun, FaultWithTheProgressPageOpenEndsWithMinusFourAndNothingLeft) {
    std::wstring base = FreshFolder(fixtureFolder + L"\\run-progress-fault");
    std::wstring temp = FreshFolder(base + L"\\temp");
    std::wstring log = base + L"\\calls.log";
    std::wstring scriptFile = base + L"\\double-script.txt";
    WriteText(scriptFile, "dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir \"edit=" +
                              Narrow(base + L"\\out") + "\" 1\nprogress fault-after 1\n");

    UiScript script;
    script.Step().WaitCaption(kTitle).WaitText(kScriptFaultText).Click(IDOK);
    UiRunOptions options;
    options.timeoutMs = 20000;
    options.workingDirectory = base;
    options.environment = {L"TMP=" + temp, L"TEMP=" + temp, L"RUNTIME_DOUBLE_LOG=" + log,
                           L"RUNTIME_DOUBLE_SCRIPT=" + scriptFile};
    UiRunResult result = RunScripted(Package("two-files"), {}, script, options);
    ASSERT_TRUE(result.Ok()) << result.Summary();
    EXPECT_EQ(result.exitCode, 0xFFFFFFFCu) << std::hex << result.exitCode;
    EXPECT_TRUE(StagingFolders(temp).empty());

    std::vector<std::string> lines = ReadLines(log);
    auto at = [&](const char *text) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == text) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    ASSERT_GE(at("progress fault armed"), 0);
    ASSERT_GE(at("fault"), at("progress fault armed"));
    // The page was open when the fault came, and closed by the failure path.
    EXPECT_GT(at("progress closed"), at("fault"));
}

// A copy of the faulty package whose library refuses to load: its box keeps
// the run alive, with the package held and its staging folder made.
struct HeldRun {
    std::wstring base;
    std::wstring temp;
    std::wstring package;
    UiRunOptions options;
};

HeldRun PrepareHeldRun(const wchar_t *name) {
    HeldRun run;
    run.base = FreshFolder(fixtureFolder + L"\\" + name);
    run.temp = FreshFolder(run.base + L"\\temp");
    run.package = run.base + L"\\package.exe";
    CopyFileW(Package("faulty").c_str(), run.package.c_str(), FALSE);
    run.options.timeoutMs = 20000;
    run.options.pollMs = 100;
    run.options.workingDirectory = run.base;
    run.options.environment = {L"TMP=" + run.temp, L"TEMP=" + run.temp,
                               L"FAULTY_RUNTIME_MODE=refuse-load"};
    return run;
}

// Sharing is enforced between the Windows processes of one prefix: this
// test program cannot rename the package the other process runs.
TEST(StartupRun, TheRunningPackageCannotBeRenamedAndAKilledRunsFolderGoesNextTime) {
    HeldRun held = PrepareHeldRun(L"run-held");
    UiScript waitOnly;
    waitOnly.Step().WaitText(kLoadFailedText).Click(IDOK);
    waitOnly.ExpectNoMoreWindows();
    UiRunResult first;
    std::thread run([&] { first = RunScripted(held.package, {}, waitOnly, held.options); });
    BOOL renamed = TRUE;
    DWORD renameError = 0;
    std::vector<std::wstring> stagedWhileAlive;
    BoxWatch watch = WhileBoxShows(kLoadFailedText, held.options.timeoutMs, [&] {
        renamed = MoveFileW(held.package.c_str(), (held.base + L"\\renamed.exe").c_str());
        renameError = GetLastError();
        stagedWhileAlive = StagingFolders(held.temp);
        // Killed like Task Manager kills: no teardown runs.
        DWORD processId = 0;
        GetWindowThreadProcessId(FindMessageBoxWithText(kLoadFailedText), &processId);
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
        TerminateProcess(process, 9);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    });
    run.join();
    ASSERT_NE(watch, kBoxNeverShown);
    EXPECT_FALSE(renamed);
    EXPECT_EQ(renameError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(GetFileAttributesW((held.base + L"\\renamed.exe").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(stagedWhileAlive.size(), 1u);
    EXPECT_EQ(StagingFolders(held.temp), stagedWhileAlive);  // the kill left it

    // A folder of our name without our lock file belongs to somebody else.
    const std::wstring foreign = held.temp + L"\\qk0BADF00D";
    CreateDirectoryW(foreign.c_str(), nullptr);
    UiRunResult second = RunScripted(held.package, {}, waitOnly, held.options);
    ASSERT_TRUE(second.Ok()) << second.Summary();
    EXPECT_EQ(second.exitCode, 0xFFFFFFFEu);
    EXPECT_EQ(StagingFolders(held.temp), std::vector<std::wstring>{L"qk0BADF00D"});
    EmptyFolder(held.base);
}

// GetModuleFileNameW fills a 260-unit buffer exactly with a path of 260
// characters and more: the cut path names another file, so the run ends at
// once, before anything is opened by it.
TEST(StartupRun, AModulePathThatFillsTheBufferIsAFailure) {
    const struct {
        size_t length;
        DWORD exitCode;
        std::vector<const wchar_t *> boxes;
    } cases[] = {
        {259, 2, {}},
        {260, 0xFFFFFFFF, {kTempFolderText}},
        {261, 0xFFFFFFFF, {kTempFolderText}},
    };
    const std::wstring base = FreshFolder(fixtureFolder + L"\\run-module-path");
    const std::wstring temp = FreshFolder(base + L"\\temp");
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " characters");
        std::wstring folder = base + L"\\";
        folder += std::wstring(c.length - folder.size() - 12, L'p');
        const std::wstring package = folder + L"\\" + L"package.exe";
        ASSERT_EQ(package.size(), c.length);
        CreateDirectoryW(Long(folder).c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(Long(Package("with-double")).c_str(), Long(package).c_str(), FALSE));
        UiScript script;
        for (const wchar_t *box : c.boxes) {
            script.Step().WaitText(box).Click(IDOK);
        }
        script.ExpectNoMoreWindows();
        UiRunOptions options;
        options.timeoutMs = 20000;
        options.workingDirectory = base;
        options.environment = {L"TMP=" + temp, L"TEMP=" + temp};
        // Started by its long form, which leaves the module path longer still.
        UiRunResult result =
            RunScripted(c.length < 260 ? package : Long(package), {}, script, options);
        if (!result.started) {
            printf("note: the system starts no program from a path of %zu characters\n", c.length);
            continue;
        }
        ASSERT_TRUE(result.Ok()) << result.Summary();
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(StagingFolders(temp).empty());
    }
    EmptyFolder(base);
}

std::vector<std::string> ReadLines(const std::wstring &path) {
    std::vector<std::string> lines;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return lines;
    }
    std::string text;
    char chunk[4096];
    DWORD read;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) {
        text.append(chunk, read);
    }
    CloseHandle(file);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST(StartupRun, SeedsTheLibraryInOrderBeforeInitSFX) {
    std::wstring base = FreshFolder(fixtureFolder + L"\\run-seeds");
    std::wstring temp = FreshFolder(base + L"\\temp");
    std::wstring log = base + L"\\calls.log";

    UiScript script;
    script.ExpectNoMoreWindows();
    UiRunOptions options;
    options.timeoutMs = 20000;
    options.workingDirectory = base;
    options.environment = {L"TMP=" + temp, L"TEMP=" + temp, L"RUNTIME_DOUBLE_LOG=" + log};
    std::wstring package = Package("with-double");
    UiRunResult result = RunScripted(package, {}, script, options);
    ASSERT_TRUE(result.Ok()) << result.Summary();
    EXPECT_EQ(result.exitCode, 2u);  // the wizard's result: no page was shown
    EXPECT_TRUE(StagingFolders(temp).empty());

    std::vector<std::string> lines = ReadLines(log);
    ASSERT_GE(lines.size(), 6u);
    std::string packageUtf8 = Narrow(package);
    std::string folderUtf8 = packageUtf8.substr(0, packageUtf8.rfind('\\'));
    std::string tempUtf8 = Narrow(temp);
    EXPECT_EQ(lines[0], "SetVar APPTITLE=Test Package");
    EXPECT_EQ(lines[1], "SetVar ARCNAME=" + packageUtf8);
    // The staging folder, with its trailing backslash.
    ASSERT_EQ(lines[2].compare(0, 17 + tempUtf8.size() + 1, "SetVar QKSFXPATH=" + tempUtf8 + "\\"),
              0)
        << lines[2];
    std::string staging = lines[2].substr(17 + tempUtf8.size() + 1);
    EXPECT_EQ(staging.size(), 11u) << staging;
    EXPECT_TRUE(IsStagingName(Widen(staging.substr(0, 10))));
    EXPECT_EQ(staging.back(), '\\');
    EXPECT_EQ(lines[3], "SetVar CUR=" + Narrow(base));
    EXPECT_EQ(lines[4], "SetVar ARCPATH=" + folderUtf8);
    EXPECT_EQ(lines[5], "InitSFX");
}

}  // namespace
