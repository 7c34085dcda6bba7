// qkpkg.dat: the package's defaults replace the program's first value of a
// variable; the command line still wins.
#include <gtest/gtest.h>

#include "page_fixture.h"
#include "zuduve/command_line.h"
#include "zuduve/package_defaults.h"
#include "zuduve/runtime_state.h"

namespace {

TEST(PackageDefaultsFile, LinesAreANameAndAQuotedValue) {
    const struct {
        const char *content;
        bool ok;
        int line;
    } cases[] = {
        {"", true, 0},
        {"; only a comment\n\nDESTPATH \"%MYDOCDIR%\\\\Acme\"\nSILENTOVERWRITE \"skip\"\n", true,
         0},
        {"DESTPATH C:\\Acme\n", false, 1},            // the value is not quoted
        {"\"DESTPATH\" \"C:\\\\Acme\"\n", false, 1},  // nor may the name be
        {"DEST-PATH \"x\"\n", false, 1},
        {"DESTPATH\n", false, 1},
        {"DESTPATH \"a\" \"b\"\n", false, 1},
        {"A \"1\"\nB \"2\"\nA \"3\"\n", false, 3},
        {"A \"unterminated\n", false, 1},
    };
    for (const auto &c : cases) {
        PackageDefaults defaults;
        DataError error;
        EXPECT_EQ(ParsePackageDefaults(c.content, &defaults, &error), c.ok) << c.content;
        EXPECT_EQ(error.line, c.line) << c.content;
        if (!c.ok) {
            EXPECT_EQ(error.file, L"qkpkg.dat");
        }
    }
    // Four backslashes in this source are two in the file, and the parser reduces those to one.
    // The variable reference stays unexpanded in the stored value.
    PackageDefaults defaults;
    DataError error;
    ASSERT_TRUE(
        ParsePackageDefaults("DESTPATH \"%MYDOCDIR%\\\\Acme Firmware\"\n", &defaults, &error));
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0].second, L"%MYDOCDIR%\\Acme Firmware");
}

// Gives each test a reset runtime and its own folder holding the data files and a qkpkg.dat with
// three defaults. The file is written but not read here, so a test decides what happens before
// Load.
class PackageDefaultsStore : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetRuntimeState();
        folder_ = MakeScratchFolder(L"defaults");
        ASSERT_TRUE(CopyDataFiles(Arguments().dataFolder, folder_));
        ASSERT_TRUE(WriteFileBytes(folder_ + L"qkpkg.dat",
                                   "DESTPATH \"%DRIVE%\\\\Acme Firmware\"\nSILENT \"1\"\n"
                                   "QKWIZLABEL \"Acme Tool\"\n"));
    }
    void TearDown() override {
        ResetRuntimeState();
        RemoveTree(folder_);
    }

    // QKSFXPATH has to be set before EnsureRuntimeData, which is given no folder itself.
    void Load() {
        SetVariable(L"QKSFXPATH", folder_);
        // A default is a template: it expands where it is used.
        SetVariable(L"DRIVE", L"D:");
        DataError error;
        ASSERT_TRUE(EnsureRuntimeData(&error))
            << std::string(error.problem.begin(), error.problem.end());
    }

    std::wstring folder_;
};

// The program's first DESTPATH gives way to the default `%DRIVE%\Acme Firmware`, which expands to
// `D:\Acme Firmware` because Load set DRIVE to `D:`. The second assignment stands, so a folder
// chosen later is not lost.
TEST_F(PackageDefaultsStore, ReplaceTheFirstValueOnly) {
    ApplyCommandLine(ParseCommandLine(L"pkg.exe"));
    Load();
    SetVariable(L"DESTPATH", L"%MYDOCDIR%");
    EXPECT_EQ(ExpandExpression(L"%DESTPATH%"), L"D:\\Acme Firmware");
    SetVariable(L"DESTPATH", L"E:\\chosen");
    EXPECT_EQ(ExpandExpression(L"%DESTPATH%"), L"E:\\chosen");
}

TEST_F(PackageDefaultsStore, TheCommandLineWinsWhicheverComesFirst) {
    for (bool commandLineFirst : {true, false}) {
        // Without this reset the second pass would start with the variables and loaded data of the
        // first.
        ResetRuntimeState();
        if (commandLineFirst) {
            ApplyCommandLine(ParseCommandLine(L"pkg.exe /S /D=F:\\typed"));
            Load();
        } else {
            Load();
            ApplyCommandLine(ParseCommandLine(L"pkg.exe /S /D=F:\\typed"));
        }
        // The three sources give DESTPATH different values, so `F:\typed` can only have come from
        // the command line. The file and the expected result both have SILENT as 1, so that check
        // shows the program's 0 being overruled.
        SetVariable(L"DESTPATH", L"%MYDOCDIR%");
        SetVariable(L"SILENT", L"0");
        EXPECT_EQ(ExpandExpression(L"%DESTPATH%"), L"F:\\typed") << commandLineFirst;
        EXPECT_EQ(ExpandExpression(L"%SILENT%"), L"1") << commandLineFirst;
    }
}

// QKWIZLABEL has had its first value by the time the file is read, so its default "Acme Tool"
// replaces neither that value nor the next. DESTPATH, still unset at that point, takes its default
// as usual: the rule works per variable, not for the whole file.
TEST_F(PackageDefaultsStore, AVariableSetBeforeTheFileIsReadKeepsItsValue) {
    SetVariable(L"QKWIZLABEL", L"set early");
    Load();
    SetVariable(L"QKWIZLABEL", L"set again");
    EXPECT_EQ(ExpandExpression(L"%QKWIZLABEL%"), L"set again");
    SetVariable(L"DESTPATH", L"%MYDOCDIR%");
    EXPECT_EQ(ExpandExpression(L"%DESTPATH%"), L"D:\\Acme Firmware");
}

}  // namespace
