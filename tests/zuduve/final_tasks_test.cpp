// The final page's tasks: the boxes they set up, what a Close starts (the
// shell seen through the launch hook, a run task also as a real process),
// the box of a failed task, and the tasks of an unattended run.
#include <windows.h>
#include <objbase.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "page_fixture.h"
#include "runtime/runtime_api.h"
#include "zuduve/final_tasks.h"
#include "zuduve/run_log.h"
#include "zuduve/runtime_state.h"
#include "zuduve/task_start.h"
#include "zuduve/text_utf.h"

namespace {

std::string Narrowed(const std::wstring &text) {
    return WideToUtf8(text);
}

// Shared by all tests of the fixture: RecordLaunch appends in launch order, SetUp empties it.
std::vector<TaskLaunch> launches;
// The system error code the hook reports back to the task code: 0 means the launch worked,
// anything else makes the task fail with that code.
DWORD launchAnswer = 0;
HWND finalPage = nullptr;
// Sampled inside the hook, since after the page call returns the window is gone in any case and
// the order could no longer be told.
bool pageGoneAtLaunch = false;

// Takes the place of the real launch, so no program or shell window starts. Without a final page
// the flag stays false; with several launches it tells about the last one.
DWORD RecordLaunch(const TaskLaunch &launch) {
    launches.push_back(launch);
    pageGoneAtLaunch = finalPage && !IsWindow(finalPage);
    return launchAnswer;
}

// The program's final page procedure, reduced to box 6: checked as
// QKRUNTASK1S says, its state stored on Close (1); Back (3) ends the page
// with 3. It presses `pressOnCreate`.
int pressOnCreate = kButtonNext;

int WINAPI FinalProcedure(int notification, HWND page, int controlId) {
    if (notification == kPageCreated) {
        finalPage = page;
        const bool ticked = ExpandExpression(L"%QKRUNTASK1S%") == L"1";
        SendMessageW(GetDlgItem(page, 6), BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
        // Posted, not sent: the click is handled after this notification has returned, so the page
        // does not end in the middle of its own creation.
        PostMessageW(GetDlgItem(page, pressOnCreate), BM_CLICK, 0, 0);
        return 0;
    }
    if (notification != kPageButton) {
        return 0;
    }
    if (controlId == kButtonNext) {
        const bool checked = SendMessageW(GetDlgItem(page, 6), BM_GETCHECK, 0, 0) == BST_CHECKED;
        // The state has to be stored before the return value ends the page, because the tasks to
        // start are chosen from this variable afterwards.
        SetVariable(L"QKRUNTASK1S", checked ? L"1" : L"0");
        return 1;
    }
    // Back ends the page with its own number; 0 for the other buttons leaves the page open.
    return controlId == kButtonBack ? kButtonBack : 0;
}

// What the page showed, and what the "user" does with the boxes.
struct BoxState {
    bool visible = false;
    bool checked = false;
    std::wstring caption;
};
// Index 0 holds what the QKRUNTASK1 variables said and index 1 what the QKRUNTASK2 ones said,
// taken before the "user" changes a tick.
BoxState shownBoxes[2];
int tickOnCreate[2] = {-1, -1};  // -1 leaves the box, 0 clears it, 1 ticks it

// Presses OK on every box of this process whose text holds `fragment`
// while it runs, and keeps their texts. The pages are dialogs too: with
// a page open, name a fragment only a box has.
class BoxAnswerer {
  public:
    // The thread starts watching at construction, so create the object before the call that may
    // show a box: that call blocks until someone presses OK.
    explicit BoxAnswerer(const wchar_t *fragment)
        : thread_([this, fragment] {
              while (!done_) {
                  std::wstring text;
                  // The short wait brings the loop back to done_ quickly, so Stop returns soon
                  // even when no box ever appears.
                  HWND box = WaitForMessageBox(fragment, 20, &text);
                  if (box) {
                      {
                          // The text is stored before OK is pressed. Once the code that showed the
                          // box goes on, its text is therefore already in the list. The lock is
                          // let go before the wait below.
                          std::lock_guard<std::mutex> hold(lock_);
                          texts_.push_back(text);
                      }
                      PostMessageW(box, WM_COMMAND, IDOK, 0);
                      // Waits until the box is destroyed; otherwise the next round could find the
                      // same box again and count it twice, which would break the tests that expect
                      // exactly one.
                      WaitFor([&] { return !IsWindow(box); }, 5000);
                  }
              }
          }) {}
    ~BoxAnswerer() { Stop(); }
    // Can be called twice, as happens when a test calls it and the destructor follows: the second
    // call finds nothing to join and returns the same texts.
    std::vector<std::wstring> Stop() {
        done_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        std::lock_guard<std::mutex> hold(lock_);
        return texts_;
    }

  private:
    std::atomic<bool> done_{false};
    std::mutex lock_;
    std::vector<std::wstring> texts_;
    // Declared last on purpose of order: members are initialised in the order of declaration, and
    // the thread uses the three above as soon as it runs.
    std::thread thread_;
};

// Words from the failure box that the pages do not show, so the answerer leaves an open page
// alone.
const wchar_t kFailureBoxText[] = L"could not be carried out";

class FinalTasks : public ::testing::Test {
  protected:
    // Variables, hook and log path belong to the process, not to the fixture object, so they are
    // put back here and again in TearDown; otherwise one test's tasks or ticks would leak into the
    // next.
    void SetUp() override {
        // The pictures are written with the system's encoder, as the program
        // has COM ready for the shell.
        CoInitialize(nullptr);
        ResetRuntimeState();
        launches.clear();
        launchAnswer = 0;
        tickOnCreate[0] = tickOnCreate[1] = -1;
        shownBoxes[0] = shownBoxes[1] = BoxState();
        taskLaunchHook = RecordLaunch;
        finalPage = nullptr;
        pageGoneAtLaunch = false;
        pressOnCreate = kButtonNext;
        staging_ = MakeScratchFolder(L"tasks_staging");
        destination_ = MakeScratchFolder(L"tasks_destination");
        ASSERT_TRUE(FillStagingFolder(staging_));
        // The destination holds one folder, one document and one program file, enough for each
        // kind of task to find its target or to be pointed at the wrong kind. The program file has
        // just two bytes, as the hook keeps it from being run.
        ASSERT_TRUE(CreateDirectoryW((destination_ + L"controller").c_str(), nullptr));
        ASSERT_TRUE(WriteFileBytes(destination_ + L"notes.txt", "notes\r\n"));
        ASSERT_TRUE(WriteFileBytes(destination_ + L"updater.exe", "MZ"));
        // The log lies in the staging folder and goes away with it.
        log_ = staging_ + L"run.log";
        SetRunLogPath(log_, L"");
        // A destination without its trailing separator, as the program sets it.
        destinationPath_ = destination_.substr(0, destination_.size() - 1);
    }
    void TearDown() override {
        // Hook, log path and variables are put back before the folders they refer to are removed.
        taskLaunchHook = nullptr;
        SetRunLogPath(L"", L"");
        ResetRuntimeState();
        RemoveTree(staging_);
        RemoveTree(destination_);
        CoUninitialize();
    }

    // The program's side of a run up to the final page.
    void StartRun(const char *tasks, const wchar_t *commandLine = L"p.exe") {
        // Null means a package without a task file, which is a different case from a file without
        // tasks.
        if (tasks) {
            // A failed ASSERT here leaves this helper but not the test that called it.
            ASSERT_TRUE(WriteFileBytes(staging_ + L"qktasks.dat", tasks));
        }
        ApplyCommandLine(ParseCommandLine(commandLine));
        SetVariable(L"APPTITLE", L"Tasks Package");
        // Names the staging folder, the one qktasks.dat was written to above.
        SetVariable(L"QKSFXPATH", staging_);
        SetVariable(L"SILENT", L"0");
        SetVariable(L"QKLANGID", L"1033");
        SetVariable(L"SELLANG", L"English");
        SetVariable(L"DESTPATH", destinationPath_, true);
    }

    // What the final page does with the boxes between the library's two
    // steps: shows them as the variables say, lets the "user" change them,
    // stores their states on Close.
    void ShowFinalPage() {
        SetVariable(L"QKDLGRICHTEXT", L"%QKSFXPATH%\\qkfin%SELLANG%.md");
        NoteVariableSet(L"QKDLGRICHTEXT");
        // Has to come before the loop: it puts the package's tasks into the V (visible), S
        // (ticked) and C (caption) variables that the loop reads.
        PrepareTaskBoxes();
        for (int i = 0; i < 2; ++i) {
            // Gives "1" for i = 0 and "2" for i = 1, so the second round reads QKRUNTASK2V,
            // QKRUNTASK2S and QKRUNTASK2C.
            const std::wstring n(1, static_cast<wchar_t>(L'1' + i));
            shownBoxes[i].visible = ExpandExpression(L"%QKRUNTASK" + n + L"V%") == L"1";
            shownBoxes[i].checked = ExpandExpression(L"%QKRUNTASK" + n + L"S%") == L"1";
            shownBoxes[i].caption = ExpandExpression(L"%QKRUNTASK" + n + L"C%");
            // A box shown ticked with tickOnCreate 0 is stored as "0", with -1 it keeps "1".
            // shownBoxes still holds the state from before the change.
            const bool checked = tickOnCreate[i] < 0 ? shownBoxes[i].checked : tickOnCreate[i] == 1;
            SetVariable(L"QKRUNTASK" + n + L"S", checked ? L"1" : L"0");
        }
        // Goes by the S variables just stored, so it must follow the loop.
        CarryOutTickedTasks();
    }

    // An unattended run reaching its final step: no page.
    void ReachFinalStepUnattended() {
        // Setting this variable and noting it is all that happens here, so an unattended run has
        // to start its tasks from within these two calls. The same calls in ShowFinalPage start
        // nothing by themselves.
        SetVariable(L"QKDLGRICHTEXT", L"%QKSFXPATH%\\qkfin%SELLANG%.md");
        NoteVariableSet(L"QKDLGRICHTEXT");
    }

    std::string LogText() {
        std::string text;
        ReadWholeFile(log_, &text);
        return text;
    }

    // Both folder paths end with a separator, so names can be appended directly.
    std::wstring staging_;
    std::wstring destination_;
    // Cutting this length off a launched file leaves "\notes.txt" for a file in the destination
    // and an empty text for the destination itself.
    std::wstring destinationPath_;
    std::wstring log_;
};

// An empty target means the destination folder itself. One task is ticked by the package and one
// is not, so the table below can change either.
const char kTwoTasks[] =
    "task \"Open the folder\" checked open-folder \"\"\n"
    "task \"Show the notes\" unchecked open-file \"notes.txt\"\n";

TEST_F(FinalTasks, BoxesShowThePackagesTasksInsteadOfTheProgramsValues) {
    StartRun("task \"#Close\" checked open-folder \"controller\"\n");
    // The program's values are set after the run has begun and contradict the package in each
    // point: another caption, no tick, a visible second box. The package's task has to win in all
    // of them.
    SetVariable(L"QKRUNTASK1C", L"program's caption");
    SetVariable(L"QKRUNTASK1S", L"0");
    SetVariable(L"QKRUNTASK2V", L"1");
    SetVariable(L"QKRUNTASK2C", L"program's second caption");
    // No box is expected, but if one came up it would block the test; the answerer closes it and
    // the check below reports it.
    BoxAnswerer answerer(kFailureBoxText);
    ShowFinalPage();
    EXPECT_TRUE(answerer.Stop().empty());
    EXPECT_TRUE(shownBoxes[0].visible);
    EXPECT_TRUE(shownBoxes[0].checked);
    EXPECT_EQ(shownBoxes[0].caption, L"&Close") << "a #Key caption reads the package's texts";
    EXPECT_FALSE(shownBoxes[1].visible) << "a box without a task is hidden";
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_TRUE(launches[0].shell);
    EXPECT_EQ(launches[0].file, destination_ + L"controller");
    EXPECT_EQ(launches[0].directory, destinationPath_);
}

TEST_F(FinalTasks, WithoutATaskFileTheProgramsValuesStandAndNothingStarts) {
    StartRun(nullptr);
    SetVariable(L"QKRUNTASK1V", L"1");
    // The box is ticked, yet nothing may start: without a task file there is no task behind it.
    SetVariable(L"QKRUNTASK1S", L"1");
    SetVariable(L"QKRUNTASK1C", L"program's caption");
    ShowFinalPage();
    EXPECT_TRUE(shownBoxes[0].visible);
    EXPECT_EQ(shownBoxes[0].caption, L"program's caption");
    EXPECT_TRUE(launches.empty());
}

struct TickCase {
    const char *label;
    int tick1, tick2;                   // what the user does with the boxes (-1: leaves them)
    std::vector<std::wstring> started;  // below the destination, in order
};

class FinalTasksTicks : public FinalTasks, public ::testing::WithParamInterface<TickCase> {};

TEST_P(FinalTasksTicks, CloseStartsEveryTickedTaskInPageOrder) {
    const TickCase &c = GetParam();
    StartRun(kTwoTasks);
    tickOnCreate[0] = c.tick1;
    tickOnCreate[1] = c.tick2;
    ShowFinalPage();
    std::vector<std::wstring> started;
    for (const TaskLaunch &launch : launches) {
        EXPECT_TRUE(launch.shell);
        EXPECT_EQ(launch.directory, destinationPath_);
        // Leaves the part below the destination, the form the table uses.
        started.push_back(launch.file.substr(destinationPath_.size()));
    }
    EXPECT_EQ(started, c.started);
    // Both tasks are logged whatever their ticks, also when one or both were cleared.
    const std::string log = LogText();
    EXPECT_NE(log.find("task 1 (Open the folder): "), std::string::npos) << log;
    EXPECT_NE(log.find("task 2 (Show the notes): "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Table, FinalTasksTicks,
                         ::testing::Values(TickCase{"AsThePackageSays", -1, -1, {L""}},
                                           TickCase{"FirstCleared", 0, -1, {}},
                                           TickCase{"SecondTicked", -1, 1, {L"", L"\\notes.txt"}},
                                           TickCase{"OnlySecond", 0, 1, {L"\\notes.txt"}}),
                         [](const ::testing::TestParamInfo<TickCase> &info) {
                             // The label becomes part of the test's name, so it has to be unique
                             // in its table and made of letters, digits and underscores.
                             return std::string(info.param.label);
                         });

TEST_F(FinalTasks, ARunTaskGetsItsFullPathArgumentsAndTheDestinationAsFolder) {
    StartRun("task \"Update\" checked run \"updater.exe\" \"--into \\\"%DESTPATH%\\\" -q\"\n");
    ShowFinalPage();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_FALSE(launches[0].shell);
    EXPECT_EQ(launches[0].file, destination_ + L"updater.exe");
    EXPECT_EQ(launches[0].commandLine,
              L"\"" + destination_ + L"updater.exe\" --into \"" + destinationPath_ + L"\" -q");
    EXPECT_EQ(launches[0].directory, destinationPath_);
}

TEST_F(FinalTasks, ThePageItselfStartsTheTaskOnCloseOnceItIsGone) {
    StartRun("task \"Open the folder\" checked open-folder \"\"\n");
    unsigned long code = 0;
    EXPECT_EQ(ShowPageWithTasks(L"DlgWizFinal", FinalProcedure, &code), kButtonNext);
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file, destinationPath_);
    // Shows the order: the window was already destroyed when the task was started.
    EXPECT_TRUE(pageGoneAtLaunch);
}

TEST_F(FinalTasks, APageEndedOtherwiseStartsNothing) {
    StartRun("task \"Open the folder\" checked open-folder \"\"\n");
    // Back is disabled on the program's final page; a page that ends
    // with it anyway is no Close.
    pressOnCreate = kButtonBack;
    unsigned long code = 0;
    EXPECT_EQ(ShowPageWithTasks(kFinalDialogName, FinalProcedure, &code), kButtonBack);
    // Another page never starts the tasks either.
    pressOnCreate = kButtonNext;
    EXPECT_EQ(ShowPageWithTasks(L"dlgwizwelc", FinalProcedure, &code), kButtonNext);
    // One check covers both pages, since the list is not cleared between them.
    EXPECT_TRUE(launches.empty());
}

struct FailureCase {
    const char *label;
    const char *tasks;
    // What the hook answers. With 0 the launch itself would succeed, so in those cases the box can
    // come only from the check of the target before it.
    DWORD systemAnswer;
    // A piece of the reason that must appear in the box; 1155 is the number behind
    // ERROR_NO_ASSOCIATION.
    const wchar_t *reasonPart;
};

class FinalTasksFailures : public FinalTasks, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FinalTasksFailures, OneBoxSaysWhatAndWhy) {
    const FailureCase &c = GetParam();
    StartRun(c.tasks);
    launchAnswer = c.systemAnswer;
    BoxAnswerer answerer(kFailureBoxText);
    ShowFinalPage();
    const std::vector<std::wstring> boxes = answerer.Stop();
    // Stops the test here if the count is wrong, because the lines below read boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(L"could not be carried out"), std::wstring::npos) << Narrowed(boxes[0]);
    EXPECT_NE(boxes[0].find(L"The failing task"), std::wstring::npos) << Narrowed(boxes[0]);
    EXPECT_NE(boxes[0].find(c.reasonPart), std::wstring::npos) << Narrowed(boxes[0]);
    const std::string log = LogText();
    EXPECT_NE(log.find("task 1 (The failing task): "), std::string::npos) << log;
    EXPECT_NE(log.find(": failed: "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FinalTasksFailures,
    ::testing::Values(FailureCase{"ProgramMissing",
                                  "task \"The failing task\" checked run \"tools\\\\gone.exe\"\n",
                                  0, L"not in the destination folder"},
                      FailureCase{"FolderNamedAsFile",
                                  "task \"The failing task\" checked open-file \"controller\"\n", 0,
                                  L"not in the destination folder"},
                      FailureCase{"FileNamedAsFolder",
                                  "task \"The failing task\" checked open-folder \"notes.txt\"\n",
                                  0, L"not in the destination folder"},
                      FailureCase{"ShellRefuses",
                                  "task \"The failing task\" checked open-file \"notes.txt\"\n",
                                  ERROR_NO_ASSOCIATION, L"1155"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) {
        return std::string(info.param.label);
    });

TEST_F(FinalTasks, ARealRunTaskStartsThePayloadsProgramWithItsArgumentsInTheDestination) {
    // Takes the hook out again, so this test starts a real process.
    taskLaunchHook = nullptr;
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring probe(self, length);
    // The probe program is expected beside the test program: C:\b\tests.exe gives
    // C:\b\task_probe.exe.
    probe = probe.substr(0, probe.find_last_of(L'\\') + 1) + L"task_probe.exe";
    ASSERT_TRUE(CreateDirectoryW((destination_ + L"tools").c_str(), nullptr));
    // The copy makes the probe part of the destination, where a run task looks for its program.
    // The task names it with a forward slash and the command line checked below has a backslash.
    ASSERT_TRUE(CopyFileW(probe.c_str(), (destination_ + L"tools\\probe.exe").c_str(), FALSE));
    StartRun(
        "task \"Probe\" checked run \"tools/probe.exe\" \"\\\"%DESTPATH%\\\\got.txt\\\" "
        "second\"\n");
    ShowFinalPage();
    const std::wstring got = destination_ + L"got.txt";
    std::string bytes;
    // The probe runs alongside the test, so the file may not exist yet or may still be empty.
    ASSERT_TRUE(WaitFor([&] { return ReadWholeFile(got, &bytes) && !bytes.empty(); }, 20000));
    // The file holds raw wide characters without a terminator, so the length comes from the byte
    // count.
    const std::wstring text(reinterpret_cast<const wchar_t *>(bytes.data()),
                            bytes.size() / sizeof(wchar_t));
    // Expects the command line as the process received it, a line break, and then its working
    // folder.
    EXPECT_EQ(text, L"\"" + destination_ + L"tools\\probe.exe\" \"" + destination_ +
                        L"got.txt\" second\n" + destinationPath_)
        << Narrowed(text);
    // The probe must have ended before its folder goes.
    WaitFor([&] { return DeleteFileW((destination_ + L"tools\\probe.exe").c_str()) != 0; }, 10000);
}

struct UnattendedCase {
    const char *label;
    const wchar_t *commandLine;
    // Paths below the destination, as in TickCase.
    std::vector<std::wstring> started;
};

class FinalTasksUnattended : public FinalTasks,
                             public ::testing::WithParamInterface<UnattendedCase> {};

// Here the package's tick does not count: the first task is checked, yet it starts only when
// /TASKS= names its number.
TEST_P(FinalTasksUnattended, RunOnlyTheTasksTheCommandLineNamesAndShowNoBox) {
    const UnattendedCase &c = GetParam();
    StartRun(
        "task \"Open the folder\" checked open-folder \"\"\n"
        "task \"Missing\" unchecked open-file \"gone.txt\"\n",
        c.commandLine);
    BoxAnswerer answerer(L"");
    ReachFinalStepUnattended();
    ReachFinalStepUnattended();  // set again: still once
    EXPECT_TRUE(answerer.Stop().empty()) << "an unattended run shows no box";
    std::vector<std::wstring> started;
    for (const TaskLaunch &launch : launches) {
        started.push_back(launch.file.substr(destinationPath_.size()));
    }
    EXPECT_EQ(started, c.started);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FinalTasksUnattended,
    ::testing::Values(UnattendedCase{"NoneWithoutTheOption", L"p.exe /S", {}},
                      UnattendedCase{"TheFirst", L"p.exe /S /TASKS=1", {L""}},
                      // The second fails (missing): logged, no box, the first still runs.
                      UnattendedCase{"BothSecondFailing", L"p.exe /S /TASKS=2,1", {L""}},
                      // With pages, /TASKS= changes nothing before the page.
                      UnattendedCase{"NotSilent", L"p.exe /TASKS=1", {}}),
    [](const ::testing::TestParamInfo<UnattendedCase> &info) {
        return std::string(info.param.label);
    });

// The task that was not asked for gets its own line too, so the log accounts for both.
TEST_F(FinalTasks, AnUnattendedRunLogsEveryTaskAndItsOutcome) {
    StartRun(kTwoTasks, L"p.exe /S /TASKS=1");
    ReachFinalStepUnattended();
    const std::string log = LogText();
    EXPECT_NE(log.find("task 1 (Open the folder): open-folder "), std::string::npos) << log;
    EXPECT_NE(log.find(": started"), std::string::npos) << log;
    EXPECT_NE(log.find("task 2 (Show the notes): not asked for"), std::string::npos) << log;
}

}  // namespace
