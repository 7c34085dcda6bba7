// The write failure of the extraction on a disk that fills up: a small disk
// that a CTest fixture mounts and maps as a drive of the prefix (see
// small_disk.sh), named by SMALL_DISK_DRIVE. Where this machine cannot
// mount one, every case skips.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "box_test_support.h"
#include "double_client.h"
#include "tests/support/payload_fixtures.h"
#include "ui_driver.h"

namespace {

const ULONGLONG kSmallDiskLimit = 1024 * 1024;

std::wstring SmallDiskDrive() {
    wchar_t drive[16] = L"";
    DWORD length = GetEnvironmentVariableW(L"SMALL_DISK_DRIVE", drive, 16);
    return length > 0 && length < 16 ? drive : L"";
}

// The fixture's disk, not some other drive that happens to have the letter.
bool IsSmallDisk(const std::wstring &drive) {
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExW((drive + L"\\").c_str(), &available, &total, &free)) {
        return false;
    }
    return total.QuadPart <= kSmallDiskLimit;
}

bool HasStaticText(const UiWindowRecord &box, const std::wstring &text) {
    for (const UiControlRecord &control : box.controls) {
        if (control.className == L"Static" && control.text == text) {
            return true;
        }
    }
    return false;
}

struct FullDiskCase {
    const char *name;
    const wchar_t *fixture;  // one file, larger than the disk
    const wchar_t *script;   // the double's answers
    bool silent;             // no window at all; the log says why
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {
  protected:
    void SetUp() override {
        std::wstring drive = SmallDiskDrive();
        if (drive.empty() || !IsSmallDisk(drive)) {
            GTEST_SKIP() << "no small disk mapped as drive " << Narrow(drive)
                         << " (mounting one needs root and the right to mount)";
        }
        destination = drive + L"\\out\\";
        // Frees the disk that the previous case filled.
        RemoveTree(destination);
        ASSERT_TRUE(CreateDirectoryW(destination.c_str(), nullptr));
    }

    void TearDown() override {
        if (!destination.empty()) {
            RemoveTree(destination);
        }
    }

    std::wstring destination;
};

TEST_P(FullDisk, WriteFailureNamesTheFileAsStoredAndLeavesNoPartOfIt) {
    const FullDiskCase &c = GetParam();
    std::vector<FixtureEntry> entries = FixtureEntries(c.fixture);
    ASSERT_EQ(entries.size(), 1u);
    const FixtureEntry &entry = entries[0];
    std::wstring target = destination + entry.name;
    std::wstring writeFailure = L"Cannot write data to file: " + target;

    UiScript ui;
    if (!c.silent) {
        ui.Step().WaitCaption(kTitle).WaitText(L"Cannot write data to file: ").Click(IDOK);
        AnswerFailureBoxes(ui);
    } else {
        ui.ExpectNoMoreWindows();
    }
    ProbeRun run = RunProbe(c.fixture, c.script, ui, destination);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    EXPECT_EQ(run.ui.exitCode, 1u);
    std::vector<const UiWindowRecord *> boxes = MessageBoxes(run.ui);
    if (c.silent) {
        EXPECT_TRUE(run.ui.windows.empty()) << run.ui.Summary();
    } else {
        ASSERT_EQ(boxes.size(), 3u) << run.ui.Summary();
        ExpectBox(run.ui, boxes[0], ExtractionError(writeFailure));
        // The whole text: a name read as variables and text keys would name
        // a different file.
        EXPECT_TRUE(HasStaticText(*boxes[0], writeFailure)) << Narrow(boxes[0]->TextsOf(L"Static"));
        ExpectBox(run.ui, boxes[1], ExtractionError(L"Error while unpacking archive"));
        ExpectBox(run.ui, boxes[2], WizardError(11));
    }
    // Every box's text reaches the log, silent or not.
    std::vector<std::wstring> errors = RuntimeDoubleLogLines(L"log error: ");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], L"log error: " + writeFailure);

    // A file cut short would pass for the genuine one: it is gone.
    EXPECT_EQ(BytesOrMissing(target), "<missing>");
}

const FullDiskCase kFullDiskCases[] = {
    {"silent", L"fulldisk_plain", L"pin SILENT=1", true},
    // Through the pages, with the progress page open behind the boxes.
    {"name_with_variable_and_text_key", L"fulldisk_name", kThroughFolder, false},
};

INSTANTIATE_TEST_SUITE_P(Extraction, FullDisk, ::testing::ValuesIn(kFullDiskCases),
                         [](const ::testing::TestParamInfo<FullDiskCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
