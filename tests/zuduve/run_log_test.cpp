// The run's log: one time-stamped line per event, appended, never failing
// the run.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "zuduve/run_log.h"
#include "zuduve/text_utf.h"

namespace {

// The temp path ends in a backslash, so the folder name is appended to it directly.
// CreateDirectoryW fails when the folder is already there, and that result is ignored, so later
// runs use the same folder again.
std::wstring ScratchFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"zuduve-run-log";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::string FileText(const std::wstring &path) {
    std::string text;
    // The marker lets a test tell an absent file from an empty one.
    return ReadWholeFile(path, &text) ? text : "<missing>";
}

class RunLog : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = ScratchFolder();
        path = folder + L"\\run.log";
        DeleteFileW(path.c_str());
    }
    void TearDown() override {
        // The log path outlives the fixture object, so it is cleared here; otherwise a later test
        // could write into this one's log.
        SetRunLogPath(L"", L"");
        DeleteFileW(path.c_str());
    }
    std::wstring folder;
    std::wstring path;
};

TEST_F(RunLog, AppendsOneStampedUtf8LinePerEventAsWritten) {
    SetRunLogPath(path, L"");
    EXPECT_TRUE(WriteRunLog(L"written: C:\\fw\\100%.bin #Back"));
    EXPECT_TRUE(WriteRunLog(L"error: two\r\nlines \u00E9"));
    const std::string text = FileText(path);
    const size_t firstEnd = text.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos) << text;
    const std::string first = text.substr(0, firstEnd);
    // "YYYY-MM-DD hh:mm:ss " in local time, then the text as given.
    ASSERT_GT(first.size(), 20u);
    EXPECT_EQ(first[4], '-');
    EXPECT_EQ(first[7], '-');
    EXPECT_EQ(first[10], ' ');
    EXPECT_EQ(first[13], ':');
    EXPECT_EQ(first[16], ':');
    EXPECT_EQ(first.substr(19), " written: C:\\fw\\100%.bin #Back");
    const std::string second = text.substr(firstEnd + 2);
    // The stamp takes 19 characters, so the text compared begins with the blank after it. CR and
    // LF each turn into one blank, which gives two between "two" and "lines", and U+00E9 becomes
    // the two bytes C3 A9.
    EXPECT_EQ(second.substr(19), " error: two  lines \xC3\xA9\r\n");
}

TEST_F(RunLog, KeepsWhatWasThereAndTakesRelativeNamesFromTheBase) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, "earlier\r\n", 9, &written, nullptr);
    // The handle was opened with share mode 0, so it must be closed before the log can be opened
    // for appending.
    CloseHandle(file);
    SetRunLogPath(L"run.log", folder);
    EXPECT_EQ(RunLogPath(), path);
    EXPECT_TRUE(WriteRunLog(L"start"));
    const std::string text = FileText(path);
    EXPECT_EQ(text.compare(0, 9, "earlier\r\n"), 0) << text;
    // 9 bytes of "earlier\r\n" and 8 of " start\r\n" make 17; the check also keeps the subtraction
    // below from wrapping.
    ASSERT_GE(text.size(), 17u);
    EXPECT_EQ(text.substr(text.size() - 8), " start\r\n") << text;
}

TEST_F(RunLog, NoLogOrAnUnwritableOneLosesTheLineOnly) {
    SetRunLogPath(L"", folder);
    EXPECT_FALSE(WriteRunLog(L"nowhere"));
    // A folder cannot be opened as the log.
    SetRunLogPath(folder, L"");
    EXPECT_FALSE(WriteRunLog(L"into a folder"));
    SetRunLogPath(folder + L"\\missing\\run.log", L"");
    EXPECT_FALSE(WriteRunLog(L"into a missing folder"));
    // None of the three failed writes may have created the usual log.
    EXPECT_EQ(FileText(path), "<missing>");
}

}  // namespace
