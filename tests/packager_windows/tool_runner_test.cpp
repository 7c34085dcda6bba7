// RunTool and TempFolder of the Windows build: the arguments a program gets
// back from the command line we quote are the ones we gave.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "packager/host_files.h"
#include "packager/tool_runner.h"

namespace {

// Builds the path from the running test's own file, so argument_echo.exe must lie beside it and
// the current directory does not matter.
std::string EchoProgram() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return qkpack::PathText(std::filesystem::path(self).parent_path() / L"argument_echo.exe");
}

TEST(ToolRunnerTest, ArgumentsArriveAsGiven) {
    const std::vector<std::string> args = {
        "plain",       "with space",   "quote\"inside", "trailing\\", "ends in space\\ ",
        "back\\\\\"q", "C:\\a b\\c\\", "tab\there",     "",           "Prüfung ü €"};
    std::vector<std::string> argv = {EchoProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    qkpack::TempFolder folder;
    const qkpack::ToolResult result = qkpack::RunTool(argv, folder.path());
    // The echo program's exit code is its argument count, 10 here. A wrong count stops the test
    // before the texts are compared, with the output shown.
    ASSERT_EQ(result.exitCode, static_cast<int>(args.size())) << result.output;
    // The working folder comes first, then one bracketed line per argument. The brackets make the
    // empty argument and the trailing blank visible.
    std::string expected = "[" + qkpack::PathText(qkpack::FilePath(folder.path())) + "]\n";
    for (const std::string &arg : args) {
        expected += "[" + arg + "]\n";
    }
    EXPECT_EQ(result.output, expected);
}

TEST(ToolRunnerTest, MissingProgramIsReported) {
    const qkpack::ToolResult result = qkpack::RunTool({"qkpack-no-such-program", "x"});
    EXPECT_EQ(result.exitCode, -1);
    // rfind with start position 0 can match only at the beginning, so this is a starts-with check.
    EXPECT_EQ(result.output.rfind("qkpack-no-such-program: ", 0), 0u) << result.output;
}

TEST(ToolRunnerTest, TempFolderIsRemovedWithItsFiles) {
    std::filesystem::path path;
    {
        qkpack::TempFolder folder;
        path = qkpack::FilePath(folder.path());
        ASSERT_TRUE(std::filesystem::is_directory(path));
        std::filesystem::create_directory(path / L"sub");
        // The handle is closed at once: opened with share mode 0, it would otherwise keep the
        // folder's destructor from deleting the file.
        CloseHandle(CreateFileW((path / L"sub" / L"f\u00fc.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, 0, nullptr));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
