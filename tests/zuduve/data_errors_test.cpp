// A damaged or missing data file: a box that names the file and the line,
// then the page ends with 4 without ever showing.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "page_fixture.h"
#include "zuduve/page_window.h"
#include "zuduve/runtime_state.h"

namespace {

// The page procedure gets no context argument, so its calls can only be counted in a global, which
// the test sets back to 0 before use.
int callCount = 0;

int WINAPI CountingProcedure(int, HWND, int) {
    ++callCount;
    return 0;
}

struct DamageCase {
    const char *label;
    const wchar_t *file;
    const char *content;  // null: the file is removed
    const wchar_t *expectedInBox;
};

// Each case gets its own copy of the data folder in which one file is replaced or deleted, so the
// other files stay as shipped and the folder in use is never touched.
class DataErrors : public ::testing::TestWithParam<DamageCase> {
  protected:
    void SetUp() override {
        ResetRuntimeState();
        folder_ = MakeScratchFolder(L"damaged");
        ASSERT_TRUE(CopyDataFiles(Arguments().dataFolder, folder_));
        const DamageCase &c = GetParam();
        if (c.content) {
            ASSERT_TRUE(WriteFileBytes(folder_ + c.file, c.content));
        } else {
            ASSERT_TRUE(DeleteFileW((folder_ + c.file).c_str()));
        }
        SetVariable(L"APPTITLE", L"Damaged Package");
        // This tells the runtime where its data files are, so it must be set before the first page
        // is opened.
        SetVariable(L"QKSFXPATH", folder_);
    }
    void TearDown() override {
        ResetRuntimeState();
        RemoveTree(folder_);
    }
    std::wstring folder_;
};

TEST_P(DataErrors, ShowABoxNamingFileAndLineThenEndWithFour) {
    callCount = 0;
    std::wstring boxText;
    // RunModalPage does not return while the error box is open, so a second thread has to find the
    // box and close it.
    std::thread driver([&] {
        HWND box = WaitForMessageBox(GetParam().expectedInBox, 10000, &boxText);
        if (box)
            PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    unsigned long code = 0;
    EXPECT_EQ(RunModalPage(L"dlgwizwelc", &CountingProcedure, &code), kPageAborted);
    // The driver writes boxText through a reference, so the text may only be read after the join.
    driver.join();
    EXPECT_NE(boxText.find(GetParam().expectedInBox), std::wstring::npos)
        << std::string(boxText.begin(), boxText.end());

    // The progress page needs the same data: it does not open either. The
    // same error is not shown twice; a box of its own is answered.
    std::atomic<bool> done{false};
    // A second box may or may not appear, so this thread keeps polling without waiting for one,
    // and answers any it finds until done is set. Without it an open box would block
    // StartProgressPage.
    std::thread answerer([&] {
        WaitFor(
            [&] {
                HWND box = WaitForMessageBox(L".dat", 0, nullptr);
                if (box)
                    PostMessageW(box, WM_COMMAND, IDOK, 0);
                return done.load();
            },
            10000);
    });
    EXPECT_EQ(StartProgressPage(&CountingProcedure), nullptr);
    // Ends the polling as soon as the call is back, not after the full time limit.
    done = true;
    answerer.join();
    EXPECT_EQ(callCount, 0) << "no page may open on damaged data";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DataErrors,
    ::testing::Values(DamageCase{"MissingLanguage", L"qklng.dat", nullptr, L"qklng.dat"},
                      DamageCase{"DamagedLanguage", L"qklng.dat",
                                 "[1033 English]\nNext = \"&Next >\"\nBack = < &Back\n",
                                 L"qklng.dat, line 3"},
                      DamageCase{"MissingDialogs", L"qkdlg.dat", nullptr, L"qkdlg.dat"},
                      DamageCase{"DamagedDialogs", L"qkdlg.dat",
                                 "[dlgwizwelc]\nsize 317 221\n\nbutton 1 0 0 500 14 \"#Next\"\n",
                                 L"qkdlg.dat, line 4"},
                      DamageCase{"PageMissingFromDialogs", L"qkdlg.dat", "[dlgother]\nsize 10 10\n",
                                 L"[dlgwizwelc]"},
                      DamageCase{"DamagedRules", L"qkfprop.dat", "skip *.tmp\nerase *.bin\n",
                                 L"qkfprop.dat, line 2"},
                      DamageCase{"DamagedDefaults", L"qkpkg.dat",
                                 "DESTPATH \"C:\\\\Acme\"\nSILENTOVERWRITE skip\n",
                                 L"qkpkg.dat, line 2"},
                      DamageCase{"DamagedTasks", L"qktasks.dat",
                                 "task \"Open\" checked open-folder \"\"\n"
                                 "task \"Up\" checked run \"..\\\\tool.exe\"\n",
                                 L"qktasks.dat, line 2"}),
    [](const ::testing::TestParamInfo<DamageCase> &info) { return std::string(info.param.label); });

// The rules are optional, unlike the language and dialog files, whose absence ends the page.
TEST(DataErrorsAbsentRules, AMissingRulesFileMeansNoRules) {
    ResetRuntimeState();
    std::wstring folder = MakeScratchFolder(L"norules");
    ASSERT_TRUE(CopyDataFiles(Arguments().dataFolder, folder));
    ASSERT_TRUE(DeleteFileW((folder + L"qkfprop.dat").c_str()));
    SetVariable(L"QKSFXPATH", folder);
    DataError error;
    EXPECT_TRUE(EnsureRuntimeData(&error))
        << std::string(error.problem.begin(), error.problem.end());
    wchar_t path[782] = L"C:\\Out\\a.tmp";
    // The name would match a "skip *.tmp" rule like the one in the table above, but with no rules
    // loaded the answer is 1.
    EXPECT_EQ(CheckFileAgainstRules(path, 782), 1);
    ResetRuntimeState();
    RemoveTree(folder);
}

}  // namespace
