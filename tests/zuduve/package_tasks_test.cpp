// qktasks.dat: what a task line gives, what it refuses (with its line), and
// the path rule the library applies again when a task starts.
#include <gtest/gtest.h>

#include <string>

#include "zuduve/command_line.h"
#include "zuduve/package_tasks.h"

namespace {

// Cuts each wide character down to one `char`, which is exact for ASCII only. That is enough here,
// since the result goes only into failure messages.
std::string Narrowed(const std::wstring &text) {
    return std::string(text.begin(), text.end());
}

TEST(TaskFile, GivesCaptionStateActionPathAndArguments) {
    const char content[] =
        "; two tasks\n"
        "task \"#OpenFolderTask\" checked open-folder \"\"\n"
        "TASK \"Start the updater\" Unchecked RUN \"tools\\\\updater.exe\" "
        "\"--into \\\"%DESTPATH%\\\" --quiet\"\n";
    std::vector<PackageTask> tasks;
    DataError error;
    ASSERT_TRUE(ParsePackageTasks(content, &tasks, &error)) << Narrowed(error.problem);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].caption, L"#OpenFolderTask");
    EXPECT_TRUE(tasks[0].checked);
    EXPECT_EQ(tasks[0].action, PackageTask::kOpenFolder);
    EXPECT_EQ(tasks[0].path, L"");
    EXPECT_EQ(tasks[0].line, 2);
    EXPECT_EQ(tasks[1].caption, L"Start the updater");
    EXPECT_FALSE(tasks[1].checked);
    EXPECT_EQ(tasks[1].action, PackageTask::kRun);
    EXPECT_EQ(tasks[1].path, L"tools\\updater.exe");
    EXPECT_EQ(tasks[1].arguments, L"--into \"%DESTPATH%\" --quiet");
}

// The vector starts with one task in it, so the test also proves that the parser clears old
// contents rather than appending to them.
TEST(TaskFile, AnEmptyFileHasNoTasks) {
    std::vector<PackageTask> tasks(1);
    DataError error;
    EXPECT_TRUE(ParsePackageTasks("; none\n\n", &tasks, &error));
    EXPECT_TRUE(tasks.empty());
}

// `line` is the 1-based line to be blamed, and `problemPart` is a fragment the message must
// contain. Matching a fragment leaves the rest of the wording free to change.
struct RefusedCase {
    const char *label;
    const char *content;
    int line;
    const wchar_t *problemPart;
};

class TaskFileRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TaskFileRefuses, NamesTheLineAndTheProblem) {
    const RefusedCase &c = GetParam();
    std::vector<PackageTask> tasks;
    DataError error;
    // A fatal assertion, because the error fields checked below mean something only after a
    // refusal.
    ASSERT_FALSE(ParsePackageTasks(c.content, &tasks, &error));
    EXPECT_EQ(error.file, L"qktasks.dat");
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.problem.find(c.problemPart), std::wstring::npos) << Narrowed(error.problem);
}

const char kOne[] = "task \"A\" checked open-folder \"\"\n";

INSTANTIATE_TEST_SUITE_P(
    Table, TaskFileRefuses,
    ::testing::Values(
        RefusedCase{"ThirdTask",
                    "task A checked open-folder \"\"\ntask B checked open-folder \"\"\n"
                    "task C checked open-folder \"\"\n",
                    3, L"two tasks"},
        RefusedCase{"UnknownStatement", "run \"A\" checked open-folder \"\"\n", 1, L"task"},
        RefusedCase{"TooFewWords", "task \"A\" checked open-folder\n", 1, L"ACTION PATH"},
        RefusedCase{"TooManyWords", "task A checked run a.exe \"-x\" \"-y\"\n", 1, L"ACTION PATH"},
        RefusedCase{"EmptyCaption", "task \"\" checked open-folder \"\"\n", 1, L"caption"},
        RefusedCase{"UnknownState", "task A ticked open-folder \"\"\n", 1, L"ticked"},
        RefusedCase{"UnknownAction", "task A checked delete \"\"\n", 1, L"delete"},
        RefusedCase{"ParentPart", "task A checked open-file \"docs\\\\..\\\\..\\\\x.txt\"\n", 1,
                    L"leaves"},
        RefusedCase{"DriveAbsolute", "task A checked run \"C:\\\\Windows\\\\a.exe\"\n", 1,
                    L"leaves"},
        RefusedCase{"RootAbsolute", "task A checked run \"\\\\a.exe\"\n", 1, L"leaves"},
        RefusedCase{"Unc", "task A checked open-file \"//server/share/a.txt\"\n", 1, L"leaves"},
        RefusedCase{"Device", "task A checked open-file \"docs\\\\con.txt\"\n", 1, L"leaves"},
        RefusedCase{"FileActionOnTheFolder", "task A checked open-file \".\"\n", 1, L"a file"},
        RefusedCase{"RunWithoutProgram", "task A checked run \"\"\n", 1, L"a file"},
        RefusedCase{"ArgumentsOnAnOpenTask", "task A checked open-file a.txt \"-x\"\n", 1,
                    L"arguments"},
        RefusedCase{"DamagedQuote", "task A checked open-file \"a.txt\n", 1, L""},
        RefusedCase{"SecondLineDamaged",
                    "task \"A\" checked open-folder \"\"\ntask B maybe open-folder \"\"\n", 2,
                    L"maybe"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) {
        return std::string(info.param.label);
    });

struct PathCase {
    const wchar_t *path;
    bool inside;
};

class TaskPath : public ::testing::TestWithParam<PathCase> {};

// Calls the path rule directly, without a task line around it, so a failure here points at the
// rule and not at the parser.
TEST_P(TaskPath, StaysInsideTheDestination) {
    EXPECT_EQ(IsTaskPathInside(GetParam().path), GetParam().inside) << Narrowed(GetParam().path);
}

// Both slashes separate parts. Every `..` part is refused, even in `a/../b`, which would resolve
// to `b` inside the folder. `C:x` is relative to the current folder of drive C, a colon after a
// file name selects an alternate stream, and `nul` is a device. Windows drops trailing dots and
// spaces, so `a. ` would open a different name from the one written.
INSTANTIATE_TEST_SUITE_P(
    Table, TaskPath,
    ::testing::Values(PathCase{L"", true}, PathCase{L".", true}, PathCase{L"controller", true},
                      PathCase{L"tools/updater.exe", true}, PathCase{L"a\\.\\b.txt", true},
                      PathCase{L"..", false}, PathCase{L"a\\..\\..\\b", false},
                      PathCase{L"a/../b", false}, PathCase{L"C:\\x", false},
                      PathCase{L"C:x", false}, PathCase{L"\\x", false}, PathCase{L"/x", false},
                      PathCase{L"\\\\?\\C:\\x", false}, PathCase{L"a.txt:stream", false},
                      PathCase{L"nul", false}, PathCase{L"a. ", false}));

// `tasks` lists the expected numbers in the order typed, since the comparison covers order as well
// as content.
struct TasksOptionCase {
    const wchar_t *line;
    std::vector<int> tasks;
};

class TasksOption : public ::testing::TestWithParam<TasksOptionCase> {};

// Only `unattendedTasks` is compared. An empty list is expected both when the option is absent and
// when its value is refused.
TEST_P(TasksOption, NamesTheTasksOfAnUnattendedRun) {
    EXPECT_EQ(ParseCommandLine(GetParam().line).unattendedTasks, GetParam().tasks)
        << Narrowed(GetParam().line);
}

// The option takes a slash or a dash, either case, and quotes around the whole word. `2,1` keeps
// its order. One bad item rejects the whole list, so `1,` does not fall back to task 1, and `12`
// is neither task 1 nor tasks 1 and 2. In the last case `/TASKS=1` belongs to the destination
// path, so no task is named.
INSTANTIATE_TEST_SUITE_P(Table, TasksOption,
                         ::testing::Values(TasksOptionCase{L"p.exe /S", {}},
                                           TasksOptionCase{L"p.exe /S /TASKS=1", {1}},
                                           TasksOptionCase{L"p.exe /tasks=2 /S", {2}},
                                           TasksOptionCase{L"p.exe /S /TASKS=1,2", {1, 2}},
                                           TasksOptionCase{L"p.exe /S -TASKS=2,1", {2, 1}},
                                           TasksOptionCase{L"p.exe /S \"/TASKS=1,2\"", {1, 2}},
                                           // A typing error starts nothing rather than a guess.
                                           TasksOptionCase{L"p.exe /S /TASKS=1,1", {}},
                                           TasksOptionCase{L"p.exe /S /TASKS=3", {}},
                                           TasksOptionCase{L"p.exe /S /TASKS=1,", {}},
                                           TasksOptionCase{L"p.exe /S /TASKS=12", {}},
                                           TasksOptionCase{L"p.exe /S /TASKS=1;2", {}},
                                           TasksOptionCase{L"p.exe /S /TASKS=", {}},
                                           // /D= takes the rest of the line.
                                           TasksOptionCase{L"p.exe /S /D=C:\\a /TASKS=1", {}}));

}  // namespace
