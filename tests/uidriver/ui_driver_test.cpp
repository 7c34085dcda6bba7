// Drives the probe program through message boxes, its dialog and a box the
// dialog owns, and checks the records, the answers that reached the probe,
// keyboard handling, screenshots, exit codes and the timeout.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"
#include "ui_driver.h"

namespace {

// The trailing backslash is kept, so callers append a file name directly. The probe and
// uidriver.exe must therefore sit in the same folder as this test program.
std::wstring OwnFolder() {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring ProbePath() {
    return OwnFolder() + L"uidriver_probe.exe";
}

// The expected reports in the tests use a bare "\n", so a carriage return written by the probe
// would make the comparisons fail.
std::wstring ReadReport(const std::wstring &path) {
    return Widen(FileBytes(path));
}

// The 20 second default bounds a run that got stuck; the test of the overall deadline passes 1500
// ms instead. The other options keep their defaults, so windows of child processes are watched
// too.
UiRunResult RunProbe(const std::vector<std::wstring> &args, const UiScript &script,
                     DWORD timeoutMs = 20000) {
    UiRunOptions options;
    options.timeoutMs = timeoutMs;
    return RunScripted(ProbePath(), args, script, options);
}

// A process id can still be opened after the process has ended, as long as somebody holds a handle
// to it. So a successful open proves nothing, and the zero-length wait decides: a process object
// is signaled once the process has ended. When no process with that id can be opened, it counts as
// gone.
bool ProcessIsGone(DWORD processId) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process)
        return true;
    bool gone = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

// ---------------------------------------------------------------- message box

TEST(UiDriverMessageBox, RecordsCaptionTextButtonsIconAndOwner) {
    UiScript script;
    // The click is needed for the run to end: the probe stays in its box until it is answered, and
    // Ok() requires that it exits by itself.
    script.Step().WaitCaption(L"Probe").WaitClass(L"#32770").Click(IDCONTINUE);
    script.ExpectNoMoreWindows();
    UiRunResult r = RunProbe({L"msgbox"}, script);
    ASSERT_TRUE(r.Ok()) << r.Summary();
    ASSERT_EQ(r.windows.size(), 1u) << r.Summary();
    const UiWindowRecord &box = r.windows[0];
    EXPECT_EQ(box.caption, L"Probe");
    EXPECT_EQ(box.className, L"#32770");
    // The message box keeps its text in one static control, line break included. The icon's static
    // must add no text of its own here, or the joined result would differ.
    EXPECT_EQ(box.TextsOf(L"Static"), L"line 1\r\nline 2");
    EXPECT_EQ(box.icon, UiIconKind::Error);
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.ownerIndex, -1);
    EXPECT_FALSE(box.topmost);
    EXPECT_EQ(box.stepIndex, 0);

    struct ExpectedButton {
        int id;
        const wchar_t *text;
        bool isDefault;
    };
    // The box is expected to have its second button as default, so a driver that simply reported
    // the first button as default would fail here.
    const ExpectedButton buttons[] = {{IDCANCEL, L"Cancel", false},
                                      {IDTRYAGAIN, L"&Try Again", true},
                                      {IDCONTINUE, L"&Continue", false}};
    for (const ExpectedButton &b : buttons) {
        const UiControlRecord *c = box.Control(b.id);
        ASSERT_NE(c, nullptr) << b.id;
        EXPECT_TRUE(c->isButton) << b.id;
        EXPECT_EQ(c->text, b.text) << b.id;
        EXPECT_EQ(c->isDefault, b.isDefault) << b.id;
        EXPECT_TRUE(c->enabled && c->visible) << b.id;
    }
    // The probe returns the negated id of the button. IDCONTINUE is 11, so the code is -11, which
    // is 0xFFFFFFF5 as a DWORD. This shows that the click reached the program and that the high
    // bits survive.
    EXPECT_EQ(r.exitCode, static_cast<DWORD>(-IDCONTINUE));
}

// Runs the same box once for each way of answering and compares the exit code, which carries the
// button the probe saw. Without a correct answer the box would stay open until the deadline and
// Ok() would fail.
TEST(UiDriverMessageBox, EveryWayOfAnsweringReachesTheProgram) {
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing. A case that
        // needs local data would have to change this type.
        void (*answer)(UiStep &);
        int expected;
    };
    // Expected ids are those MessageBox returns: Esc and the closing messages give IDCANCEL
    // because the box has a Cancel button, and Enter gives IDTRYAGAIN because that button is the
    // default.
    const Case cases[] = {
        {"click Cancel", [](UiStep &s) { s.Click(IDCANCEL); }, IDCANCEL},
        {"click Try Again", [](UiStep &s) { s.Click(IDTRYAGAIN); }, IDTRYAGAIN},
        {"click Continue", [](UiStep &s) { s.Click(IDCONTINUE); }, IDCONTINUE},
        {"Esc", [](UiStep &s) { s.Key(VK_ESCAPE); }, IDCANCEL},
        {"Enter takes the default button", [](UiStep &s) { s.Key(VK_RETURN); }, IDTRYAGAIN},
        {"WM_COMMAND IDCANCEL", [](UiStep &s) { s.Command(IDCANCEL); }, IDCANCEL},
        {"close box", [](UiStep &s) { s.SysClose(); }, IDCANCEL},
        {"WM_CLOSE", [](UiStep &s) { s.Close(); }, IDCANCEL},
    };
    for (const Case &c : cases) {
        UiScript script;
        c.answer(script.Step().WaitCaption(L"Probe").WaitText(L"line 2"));
        // Appended after the answer on the same step, so the step is finished once the box is
        // destroyed or hidden. Placed before the answer, it would wait for a box that nobody
        // closes.
        script.steps.back().WaitGone();
        script.ExpectNoMoreWindows();
        UiRunResult r = RunProbe({L"msgbox"}, script);
        EXPECT_TRUE(r.Ok()) << c.name << "\n" << r.Summary();
        EXPECT_EQ(r.exitCode, static_cast<DWORD>(-c.expected)) << c.name << "\n" << r.Summary();
    }
}

// Each case passes its MessageBox flags to the probe and checks the icon and the topmost state in
// the record. One flag combination per run keeps exactly one window in the result.
TEST(UiDriverMessageBox, TellsIconsApartAndSeesTopmost) {
    struct Case {
        UINT flags;
        UiIconKind icon;
        bool topmost;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONERROR | MB_TOPMOST, UiIconKind::Error, true},
        {MB_OK | MB_ICONWARNING, UiIconKind::Warning, false},
        {MB_YESNO | MB_ICONQUESTION, UiIconKind::Question, false},
        {MB_OK | MB_ICONINFORMATION, UiIconKind::Information, false},
        {MB_OK, UiIconKind::None, false},
        {MB_OK | MB_SYSTEMMODAL, UiIconKind::None, true},
    };
    // Wine shows an MB_TOPMOST box without WS_EX_TOPMOST (only MB_SYSTEMMODAL
    // makes it topmost); the record shows what the window really has.
    bool topmostFlagIgnored = UiRunningUnderWine();
    for (const Case &c : cases) {
        UiScript script;
        script.Step().WaitCaption(L"Probe Box").Key(VK_ESCAPE);
        // The flags travel as a decimal number: MB_ICONERROR (0x10) with MB_TOPMOST (0x40000) is
        // 0x40010 and arrives as "262160".
        UiRunResult r = RunProbe({L"box", std::to_wstring(c.flags)}, script);
        ASSERT_TRUE(r.Ok()) << c.flags << "\n" << r.Summary();
        ASSERT_EQ(r.windows.size(), 1u) << r.Summary();
        EXPECT_EQ(r.windows[0].icon, c.icon)
            << c.flags << " got " << Narrow(UiIconKindName(r.windows[0].icon));
        // Skips just the MB_TOPMOST case under Wine. The MB_SYSTEMMODAL case has a different bit,
        // so its topmost state is checked on both platforms.
        if (!(topmostFlagIgnored && (c.flags & MB_TOPMOST))) {
            EXPECT_EQ(r.windows[0].topmost, c.topmost) << c.flags;
        }
        EXPECT_EQ(r.windows[0].TextsOf(L"Static"), L"box text");
    }
}

TEST(UiDriverMessageBox, ScreenshotIsAPngOfTheWindow) {
    TempFolder folder;
    std::wstring png = folder.File(L"box.png");
    UiScript script;
    // The screenshot has to come before the click, since actions run in order and the click closes
    // the window that is to be captured.
    script.Step().WaitCaption(L"Probe").Screenshot(png).Click(IDCANCEL);
    UiRunResult r = RunProbe({L"msgbox"}, script);
    ASSERT_TRUE(r.Ok()) << r.Summary();
    std::string bytes = FileBytes(png);
    // A PNG starts with an 8 byte signature and a 25 byte IHDR chunk (length 4, type 4, data 13,
    // checksum 4). More than 33 bytes means that something follows the header, and it keeps the
    // fixed offsets below inside the string.
    ASSERT_GT(bytes.size(), 33u);
    // The hex escape ends at "P", which is no hex digit, so the literal is the 8 signature bytes.
    EXPECT_EQ(bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_EQ(bytes.compare(12, 4, "IHDR"), 0);
    // PNG stores numbers with the high byte first. Going through unsigned char keeps a byte such
    // as 0x90 from being sign-extended and spoiling the higher bits. The bytes 00 00 01 2C give
    // 300.
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 24) |
               (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 3]));
    };
    // IHDR data starts at offset 16 with the width, and the height follows at 20. Both must equal
    // the recorded window rectangle, so the picture covers the whole window with its frame and not
    // just the client area.
    const RECT &rect = r.windows[0].rect;
    EXPECT_EQ(be32(16), static_cast<unsigned>(rect.right - rect.left));
    EXPECT_EQ(be32(20), static_cast<unsigned>(rect.bottom - rect.top));
    EXPECT_GT(be32(16), 0u);
}

// ---------------------------------------------------------------- dialog

TEST(UiDriverDialog, RecordsControlsAndTypedAnswersReachTheProgram) {
    TempFolder folder;
    std::wstring report = folder.File(L"report.txt");
    UiScript script;
    // Click(IDOK) must stay last: it ends the dialog, and the edit and check box would be gone for
    // any action after it.
    script.Step()
        .WaitCaption(L"Probe Dialog")
        .WaitControl(20)
        .SetText(20, L"hello world")
        .Check(21)
        .Click(IDOK);
    script.ExpectNoMoreWindows();
    UiRunResult r = RunProbe({L"dialog", report}, script);
    ASSERT_TRUE(r.Ok()) << r.Summary();
    // In dialog mode the probe sets the top bit and adds the dialog's result, so IDOK (1) gives
    // 0x80000001.
    EXPECT_EQ(r.exitCode, 0x80000000u | IDOK);
    // The report is the probe's own view of the dialog, which proves that the typed text and the
    // check arrived. "owned=0" stands for a run in which no owned box was answered.
    EXPECT_EQ(ReadReport(report), L"dialog=1\nedit=hello world\ncheck=1\nowned=0\n");

    // The record holds the dialog as the step found it, before its actions.
    ASSERT_EQ(r.windows.size(), 1u);
    const UiWindowRecord &d = r.windows[0];
    const UiControlRecord *edit = d.Control(20);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text, L"initial");
    const UiControlRecord *box = d.Control(21);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isCheckBox);
    EXPECT_FALSE(box->checked);
    EXPECT_EQ(box->text, L"Remember");
    ASSERT_NE(d.Control(IDOK), nullptr);
    EXPECT_TRUE(d.Control(IDOK)->isDefault);
    EXPECT_FALSE(d.Control(IDCANCEL)->isDefault);
    ASSERT_NE(d.Control(22), nullptr);
    // Control 22 is the button that stays disabled; the test of clicking a disabled button depends
    // on it.
    EXPECT_FALSE(d.Control(22)->enabled);
    EXPECT_EQ(d.Control(10)->text, L"Name:");
}

// The report shows how the dialog ended: 1 is IDOK and 2 is IDCANCEL. After a cancel the edit is
// reported empty even when text had been typed.
TEST(UiDriverDialog, KeysAndCloseEndItAsTheDialogDecides) {
    struct Case {
        const char *name;
        void (*answer)(UiStep &);
        const wchar_t *expected;
    };
    // In the last case the first Check sets the box and the second clears it, so "check=0" with
    // the untouched "initial" text is expected. It covers switching off, which a single Check on
    // an unchecked box would not.
    const Case cases[] = {
        {"Enter in the edit takes OK", [](UiStep &s) { s.SetText(20, L"typed").Key(VK_RETURN); },
         L"dialog=1\nedit=typed\ncheck=0\nowned=0\n"},
        {"Esc cancels", [](UiStep &s) { s.SetText(20, L"typed").Key(VK_ESCAPE); },
         L"dialog=2\nedit=\ncheck=0\nowned=0\n"},
        {"close box cancels", [](UiStep &s) { s.SysClose(); },
         L"dialog=2\nedit=\ncheck=0\nowned=0\n"},
        {"check then uncheck", [](UiStep &s) { s.Check(21, true).Check(21, false).Click(IDOK); },
         L"dialog=1\nedit=initial\ncheck=0\nowned=0\n"},
    };
    for (const Case &c : cases) {
        // A new folder for each case keeps a report left by an earlier case from being compared
        // when the probe writes none.
        TempFolder folder;
        std::wstring report = folder.File(L"report.txt");
        UiScript script;
        c.answer(script.Step().WaitCaption(L"Probe Dialog"));
        UiRunResult r = RunProbe({L"dialog", report}, script);
        EXPECT_TRUE(r.Ok()) << c.name << "\n" << r.Summary();
        EXPECT_EQ(ReadReport(report), c.expected) << c.name;
    }
}

TEST(UiDriverDialog, ClickingADisabledButtonIsAScriptError) {
    TempFolder folder;
    UiScript script;
    script.Step().WaitCaption(L"Probe Dialog").Click(22);
    UiRunResult r = RunProbe({L"dialog", folder.File(L"report.txt")}, script);
    EXPECT_FALSE(r.Ok());
    // The error must name the reason. The driver then kills the program instead of waiting, so the
    // dialog is still shown at that point and its record has openAtEnd set.
    EXPECT_NE(r.scriptError.find(L"disabled"), std::wstring::npos) << r.Summary();
    EXPECT_TRUE(r.killed);
    EXPECT_TRUE(ProcessIsGone(r.processId));
    ASSERT_EQ(r.windows.size(), 1u);
    EXPECT_TRUE(r.windows[0].openAtEnd);
}

// A click that opens a modal box owned by the dialog must not block the driver.
TEST(UiDriverDialog, SequenceWithOwnedBox) {
    TempFolder folder;
    std::wstring report = folder.File(L"report.txt");
    UiScript script;
    // Three windows appear one after another, and each step waits for its own caption. IDTRYAGAIN
    // is the answer that appears as "msgbox=10" in the report.
    script.Step().WaitCaption(L"Probe").WaitText(L"line 1").Click(IDTRYAGAIN);
    script.Step().WaitCaption(L"Probe Dialog").SetText(20, L"hello").Check(21).Click(IDOK);
    script.Step().WaitCaption(L"Probe Owned").Click(IDYES);
    script.ExpectNoMoreWindows();
    UiRunResult r = RunProbe({L"sequence", report}, script);
    ASSERT_TRUE(r.Ok()) << r.Summary();
    EXPECT_EQ(ReadReport(report), L"msgbox=10\ndialog=1\nedit=hello\ncheck=1\nowned=6\n");
    // The code packs the three answers below a leading 0xFF byte: 0x0A is IDTRYAGAIN (10), 0x01 is
    // IDOK and 0x06 is IDYES.
    EXPECT_EQ(r.exitCode, 0xFF0A0106u);

    // These pointers refer to elements of r.windows, so they stay valid while r lives and its list
    // is left unchanged.
    const UiWindowRecord *dialog = r.FindByCaption(L"Probe Dialog");
    const UiWindowRecord *owned = r.FindByCaption(L"Probe Owned");
    ASSERT_TRUE(dialog && owned) << r.Summary();
    // Ownership is recorded twice, as the raw handle and as an index into the windows list. Both
    // must lead to the dialog.
    EXPECT_EQ(owned->owner, dialog->handle);
    EXPECT_EQ(r.windows[static_cast<size_t>(owned->ownerIndex)].caption, L"Probe Dialog");
    EXPECT_EQ(owned->icon, UiIconKind::Question);
    EXPECT_EQ(owned->TextsOf(L"Static"), L"Save \"hello\"?");
    // Step indexes start at 0, so the third step is 2.
    EXPECT_EQ(owned->stepIndex, 2);
    EXPECT_EQ(dialog->owner, nullptr);
}

// ---------------------------------------------------------------- watch

// The probe's second thread names each step in a static before it moves the
// bar inside that step, as the extraction does with its page: every reading
// pairs a text with a position of that step, within the bar's own range.
TEST(UiDriverWatch, ReadsTheBarTogetherWithTheTextThatNamesItsStep) {
    UiScript script;
    // Watch does not hold up the step, and nothing here closes the window: the probe ends by
    // itself, and the samples are collected until then.
    script.Step().WaitCaption(L"Probe Progress").Watch();
    script.ExpectNoMoreWindows();
    UiRunResult r = RunProbe({L"progress"}, script);
    ASSERT_TRUE(r.Ok()) << r.Summary();
    EXPECT_EQ(r.exitCode, 0x50u);
    ASSERT_EQ(r.windows.size(), 1u) << r.Summary();
    const std::vector<UiWatchSample> &samples = r.windows[0].samples;
    std::set<int> positions;
    for (size_t i = 0; i < samples.size(); ++i) {
        const UiWatchSample &s = samples[i];
        SCOPED_TRACE(Narrow(s.texts) + " at " + std::to_string(s.position));
        ASSERT_TRUE(s.hasProgressBar);
        EXPECT_EQ(s.low, 0);
        EXPECT_EQ(s.high, 240);
        // rfind with start position 0 can match at the front alone, so this is a prefix test. It
        // also guarantees that the number parsed next starts at offset 5.
        ASSERT_EQ(s.texts.rfind(L"step ", 0), 0u);
        const int step = std::stoi(s.texts.substr(5));
        // Step n moves the bar from (n - 1) * 30 to n * 30, so step 3 allows 60 to 90, and step 0
        // allows just 0. A text paired with a bar position from another step would fall outside
        // these limits.
        EXPECT_GE(s.position, step == 0 ? 0 : (step - 1) * 30);
        EXPECT_LE(s.position, step * 30);
        if (i > 0) {
            EXPECT_GE(s.position, samples[i - 1].position);
            // Only readings that differ from the one before are kept.
            EXPECT_TRUE(s.position != samples[i - 1].position || s.texts != samples[i - 1].texts);
        }
        positions.insert(s.position);
    }
    // How many readings are taken depends on timing, so no exact number is expected. Two different
    // positions are enough to show that the bar was read while it moved.
    EXPECT_GE(positions.size(), 2u) << r.Summary();
}

// ---------------------------------------------------------------- process

// A program that computes without pumping messages answers no send: its
// window is still recorded from what the system keeps, and waiting for a
// step does not stall on it.
TEST(UiDriverProcess, RecordsTheWindowsOfABusyProgram) {
    UiScript script;
    // No window has this caption, so the step stays open until the probe ends. That gives exited
    // together with a script error, which is why Ok() is not used here.
    script.Step().WaitCaption(L"Never Shown");
    UiRunResult r = RunProbe({L"busy", L"3000"}, script);
    EXPECT_TRUE(r.exited) << r.Summary();
    EXPECT_EQ(r.exitCode, 0x55u);
    EXPECT_NE(r.scriptError.find(L"ended before step 1"), std::wstring::npos) << r.Summary();
    ASSERT_EQ(r.windows.size(), 1u) << r.Summary();
    EXPECT_EQ(r.windows[0].caption, L"Probe Dialog");
    ASSERT_NE(r.windows[0].Control(10), nullptr) << r.Summary();
    EXPECT_EQ(r.windows[0].Control(10)->text, L"Name:");
    EXPECT_EQ(r.windows[0].Control(IDOK)->text, L"OK");
}

TEST(UiDriverProcess, ReportsTheFull32BitExitCode) {
    // Includes values with the top bit set, such as 0xFFFFFFFF (-1) and 0xC0000005, which would
    // change if the code were cut to fewer bits on the way. The probe receives them in decimal.
    const DWORD codes[] = {0u, 1u, 0xFFFFFFFFu, 0xFFFFFFFDu, 0x80000000u, 0xC0000005u, 0x12345678u};
    for (DWORD code : codes) {
        UiScript script;
        script.ExpectNoMoreWindows();
        UiRunResult r = RunProbe({L"exit", std::to_wstring(code)}, script);
        EXPECT_TRUE(r.Ok()) << r.Summary();
        EXPECT_EQ(r.exitCode, code);
    }
}

TEST(UiDriverProcess, TimeoutKillsAHungProgram) {
    struct Case {
        const char *name;
        const wchar_t *mode;
        size_t windows;
    };
    const Case cases[] = {{"no window", L"hang", 0}, {"unanswered box", L"msgbox", 1}};
    for (const Case &c : cases) {
        // An empty script neither answers a window nor objects to one, so the 1500 ms deadline is
        // what ends the run in both cases. The box is still recorded, with no step assigned to it.
        UiRunResult r = RunProbe({c.mode}, UiScript(), 1500);
        EXPECT_TRUE(r.timedOut) << c.name;
        EXPECT_TRUE(r.killed) << c.name;
        EXPECT_FALSE(r.exited) << c.name;
        EXPECT_FALSE(r.Ok()) << c.name;
        EXPECT_TRUE(ProcessIsGone(r.processId)) << c.name;
        ASSERT_EQ(r.windows.size(), c.windows) << c.name << "\n" << r.Summary();
        if (c.windows) {
            EXPECT_TRUE(r.windows[0].openAtEnd);
            EXPECT_EQ(r.windows[0].stepIndex, -1);
        }
    }
}

// Covers script errors, as opposed to the overall deadline: timedOut stays false in every case,
// even when a single step runs out of its own time.
TEST(UiDriverProcess, ScriptFailuresEndTheRunAtOnce) {
    struct Case {
        const char *name;
        std::vector<std::wstring> args;
        void (*build)(UiScript &);
        const wchar_t *error;
        bool killed;
    };
    // The killed column tells who ended the program. It is false where the probe exits before its
    // step matched, since nothing is left to terminate. The second case has no steps at all, so
    // the very first window is already one too many.
    const Case cases[] = {
        {"step times out",
         {L"msgbox"},
         [](UiScript &s) { s.Step().WaitCaption(L"Nothing").Timeout(500); },
         L"saw no matching window",
         true},
        {"window after the last step",
         {L"msgbox"},
         [](UiScript &s) { s.ExpectNoMoreWindows(); },
         L"showed a window",
         true},
        {"program ends first",
         {L"exit", L"0"},
         [](UiScript &s) { s.Step().WaitCaption(L"Probe"); },
         L"ended before step 1",
         false},
        {"no such control",
         {L"msgbox"},
         [](UiScript &s) { s.Step().WaitCaption(L"Probe").Click(77); },
         L"no control 77",
         true},
    };
    for (const Case &c : cases) {
        UiScript script;
        c.build(script);
        UiRunResult r = RunProbe(c.args, script);
        EXPECT_FALSE(r.Ok()) << c.name;
        EXPECT_FALSE(r.timedOut) << c.name;
        EXPECT_NE(r.scriptError.find(c.error), std::wstring::npos) << c.name << "\n" << r.Summary();
        EXPECT_EQ(r.killed, c.killed) << c.name;
        EXPECT_TRUE(ProcessIsGone(r.processId)) << c.name;
    }
}

TEST(UiDriverProcess, PassesArgumentsFolderAndEnvironment) {
    TempFolder folder;
    std::wstring report = folder.File(L"report.txt");
    UiRunOptions options;
    options.timeoutMs = 20000;
    options.workingDirectory = folder.path();
    // The first value contains a space, which must arrive unsplit. The second entry has the name
    // of a variable that normally exists already, so it goes through the replacing path.
    options.environment = {L"UIDRIVER_PROBE_VALUE=one two", L"PATH=C:\\windows\\system32"};
    // The arguments after the report path are echoed back by the probe. They cover a space, an
    // inner quote, an empty argument, and a trailing backslash without and with a space. In the
    // last, the backslash stands before the closing quote and would escape it unless doubled.
    UiRunResult r = RunScripted(ProbePath(),
                                {L"env", L"UIDRIVER_PROBE_VALUE", report, L"a b", L"q\"uote", L"",
                                 L"trail\\", L"C:\\x y\\"},
                                UiScript(), options);
    ASSERT_TRUE(r.Ok()) << r.Summary();
    EXPECT_EQ(ReadReport(report), L"cwd=" + folder.path() +
                                      L"\nvalue=one two\narg=a b\narg=q\"uote\narg=\narg=trail\\\n"
                                      L"arg=C:\\x y\\\n");
}

TEST(UiDriverProcess, StartFailureIsReported) {
    // The folder exists and just the file is missing, so CreateProcessW fails with "file not
    // found" and not with "path not found".
    UiRunResult r =
        RunScripted(OwnFolder() + L"no-such-program.exe", {}, UiScript(), UiRunOptions());
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.startError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(r.Ok());
}

TEST(UiDriverProcess, AnswersWindowsOfChildProcesses) {
    UiScript script;
    script.Step().WaitCaption(L"Probe").Click(IDCONTINUE);
    // The probe gets its own path and starts a second process, which shows the box. This relies on
    // followDescendants being on by default.
    UiRunResult r = RunProbe({L"spawn", ProbePath()}, script);
    ASSERT_TRUE(r.Ok()) << r.Summary();
    // The code belongs to the process the driver started, so the parent must hand on its child's
    // -11.
    EXPECT_EQ(r.exitCode, static_cast<DWORD>(-IDCONTINUE));
    ASSERT_EQ(r.windows.size(), 1u);
    EXPECT_NE(r.windows[0].processId, r.processId);
}

// ---------------------------------------------------------------- console program

TEST(UiDriverConsole, RunsATextScriptAndPrintsTheReport) {
    TempFolder folder;
    std::wstring scriptPath = folder.File(L"script.txt");
    std::wstring log = folder.File(L"log.json");
    // The doubled backslashes put the characters \r\n into the script file itself, and the script
    // parser has to turn them into a real line break to match the box. "click 11" is IDCONTINUE.
    ASSERT_TRUE(WriteFileBytes(scriptPath,
                               "# answer the probe box\n"
                               "window caption=\"Probe\" text=\"line 1\\r\\nline 2\"\n"
                               "  click 11\n"
                               "no-more-windows\n"));

    UiRunOptions options;
    // Longer than the 20000 ms given to uidriver.exe, so the inner driver gives up first and can
    // still write its report.
    options.timeoutMs = 30000;
    options.outputFile = folder.File(L"stdout.txt");
    UiRunResult r = RunScripted(OwnFolder() + L"uidriver.exe",
                                {L"--timeout", L"20000", L"--log", log, L"--script", scriptPath,
                                 L"--", ProbePath(), L"msgbox"},
                                UiScript(), options);
    ASSERT_TRUE(r.Ok()) << r.Summary();
    // uidriver.exe returns 0 because the script worked, although the probe itself ended with -11.
    // That code is found in the JSON, as 4294967285 unsigned.
    EXPECT_EQ(r.exitCode, 0u);
    std::string json = FileBytes(log);
    EXPECT_NE(json.find("\"exitCode\": 4294967285,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"exitCodeSigned\": -11,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"text\": \"line 1\\r\\nline 2\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"icon\": \"error\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"scriptError\": null"), std::string::npos) << json;
    // The log file and the standard output must be identical byte for byte, so a newline
    // translation on one of them would be noticed.
    EXPECT_EQ(FileBytes(options.outputFile), json);
}

TEST(UiDriverConsole, BadUseAndFailedScriptsSetItsExitCode) {
    TempFolder folder;
    std::wstring badScript = folder.File(L"bad.txt");
    std::wstring waitingScript = folder.File(L"waiting.txt");
    // This script is bad because an action comes before any window line, so there is no step it
    // could belong to. The other one parses well but waits for a window that never comes.
    ASSERT_TRUE(WriteFileBytes(badScript, "click 1\n"));
    ASSERT_TRUE(WriteFileBytes(waitingScript, "window caption=\"Nothing\"\n"));
    struct Case {
        const char *name;
        std::vector<std::wstring> args;
        DWORD exitCode;
    };
    // The expected codes are 2 when the arguments or the script cannot be used, 1 when the run
    // itself failed, and 0 when it went well, whatever the program returned.
    const Case cases[] = {
        {"no program", {L"--timeout", L"1000"}, 2},
        {"unknown option", {L"--frobnicate", L"--", ProbePath(), L"exit", L"0"}, 2},
        {"bad script", {L"--script", badScript, L"--", ProbePath(), L"exit", L"0"}, 2},
        {"program times out", {L"--timeout", L"1000", L"--", ProbePath(), L"hang"}, 1},
        {"missing script", {L"--script", folder.File(L"none.txt"), L"--", ProbePath()}, 2},
        {"program ends before the script",
         {L"--script", waitingScript, L"--", ProbePath(), L"exit", L"0"},
         1},
        {"any exit code of the program is fine", {L"--", ProbePath(), L"exit", L"0xFFFFFFFF"}, 0},
    };
    for (const Case &c : cases) {
        UiRunOptions options;
        options.timeoutMs = 20000;
        options.outputFile = folder.File(L"stdout.txt");
        UiRunResult r = RunScripted(OwnFolder() + L"uidriver.exe", c.args, UiScript(), options);
        // Ok() speaks of uidriver.exe having run and ended by itself. A failure of the run inside
        // it shows up in the exit code alone.
        EXPECT_TRUE(r.Ok()) << c.name << "\n" << r.Summary();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << FileBytes(options.outputFile);
    }
}

}  // namespace
