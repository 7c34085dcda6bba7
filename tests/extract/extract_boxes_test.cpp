// Every box of the extraction and the wizard, shown by a probe process that
// runs the real RunWithRuntime over the runtime double, answered by the UI
// driver; captions, texts, buttons, icons, owners and exit codes asserted.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "box_test_support.h"
#include "double_client.h"
#include "tests/support/test_text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/payload_fixtures.h"
#include "ui_driver.h"

namespace {

// A folder where the file should go: the overwrite question is asked as for
// a file, and creating the file fails. (A read-only file would do on
// Windows, but not for a root user under Wine, who may write it anyway.)
std::wstring DestinationWithFolderAt(const wchar_t *name) {
    std::wstring destination = ScratchFolder(L"boxes-out");
    // Relies on the scratch folder's path ending in a backslash, as name is appended directly.
    CreateDirectoryW((destination + name).c_str(), nullptr);
    return destination;
}

// The package holds a0.bin and then b99.bin. The first is written, the folder in place of the
// second makes its creation fail, and Cancel turns that into the general unpacking error with code
// 11. The order of the three steps is the order in which the boxes come up.
TEST(CreateFailureBox, CancelEndsTheRun) {
    std::wstring destination = DestinationWithFolderAt(L"b99.bin");
    UiScript ui;
    ui.Step().WaitCaption(kTitle).WaitText(L"Cannot open file for writing: ").Click(IDCANCEL);
    AnswerFailureBoxes(ui);
    ProbeRun run =
        RunProbe(L"progress", std::wstring(kThroughFolder) + L"dlgoverwrite 10", ui, destination);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    EXPECT_EQ(run.ui.exitCode, 1u);
    std::vector<const UiWindowRecord *> boxes = MessageBoxes(run.ui);
    ASSERT_EQ(boxes.size(), 3u) << run.ui.Summary();
    ExpectBox(run.ui, boxes[0],
              BoxExpectation{kTitle,
                             L"Cannot open file for writing: " + destination + L"b99.bin",
                             {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
                             UiIconKind::Error,
                             false,
                             L""});
    // Clicking goes by ID, so the default button needs a check of its own.
    EXPECT_EQ(DefaultButton(*boxes[0]), IDTRYAGAIN);
    ExpectBox(run.ui, boxes[1], ExtractionError(L"Error while unpacking archive"));
    ExpectBox(run.ui, boxes[2], WizardError(11));
    EXPECT_TRUE(FileExists(destination + L"a0.bin"));
    EXPECT_EQ(LastSetVar(L"TOTALEXTFILE"), L"2");  // counted when let through
}

// The blocking folder stays in place, so both retries fail the same way and bring up a new box,
// three in all. Continue gives up a0.bin alone: b99.bin is still written, the run reaches the
// final page, which needs its own script line, and it ends with 0.
TEST(CreateFailureBox, TryAgainAsksAgainAndContinueGoesOn) {
    std::wstring destination = DestinationWithFolderAt(L"a0.bin");
    UiScript ui;
    ui.Step().WaitText(L"Cannot open file for writing: ").Click(IDTRYAGAIN);
    ui.Step().WaitText(L"Cannot open file for writing: ").Click(IDTRYAGAIN);
    ui.Step().WaitText(L"Cannot open file for writing: ").Click(IDCONTINUE);
    ProbeRun run =
        RunProbe(L"progress", std::wstring(kThroughFolder) + L"dlgoverwrite 10\ndlgwizfinal 1", ui,
                 destination);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    EXPECT_EQ(run.ui.exitCode, 0u);
    EXPECT_EQ(MessageBoxes(run.ui).size(), 3u) << run.ui.Summary();
    EXPECT_EQ(BytesOrMissing(destination + L"b99.bin").size(), 99u);
    // Left out with Continue, yet it advanced the bar like a written file.
    std::vector<std::wstring> positions = RuntimeDoubleLogLines(L"progress pos ");
    // b99.bin accounts for 99 of the 100 steps, so the stop at 1 is the share of the skipped
    // a0.bin.
    EXPECT_EQ(positions, (std::vector<std::wstring>{L"progress pos 1", L"progress pos 100"}));
}

struct FailureCase {
    const char *name;
    const wchar_t *fixture;
    std::wstring firstText;  // the extraction's own box
    // The number shown in the wizard's box. It is not the process exit code, which the test
    // expects to be 1 whatever stands here.
    int code;
    const wchar_t *kept;  // a file of the fixture that must stay extracted, or null
    const wchar_t *gone;  // a file the failure must not leave behind, or null
};

class FailureBoxes : public ::testing::TestWithParam<FailureCase> {};

// Two boxes are expected for one failure: the extraction reports the cause first, then the wizard
// reports the code it got back. The page script stops at the folder page because a failed run does
// not go on to the final page.
TEST_P(FailureBoxes, ShowTheirTextsAndEndWithOne) {
    const FailureCase &c = GetParam();
    UiScript ui;
    ui.Step().WaitCaption(kTitle).WaitText(c.firstText).Click(IDOK);
    ui.Step().WaitCaption(kTitle).WaitText(L"An unexpected error occurred").Click(IDOK);
    ProbeRun run = RunProbe(c.fixture, kThroughFolder, ui);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    EXPECT_EQ(run.ui.exitCode, 1u);
    std::vector<const UiWindowRecord *> boxes = MessageBoxes(run.ui);
    ASSERT_EQ(boxes.size(), 2u) << run.ui.Summary();
    ExpectBox(run.ui, boxes[0], ExtractionError(c.firstText));
    ExpectBox(run.ui, boxes[1], WizardError(c.code));
    // The destination is a fresh scratch folder, so a file found there was written by this run and
    // not left by an earlier case.
    if (c.kept) {
        EXPECT_TRUE(FileExists(run.destination + c.kept));
    }
    if (c.gone) {
        EXPECT_FALSE(FileExists(run.destination + c.gone));
    }
}

// In these rows the CRC message goes with code 3 and the general unpacking message with code 11. A
// row whose failure comes after a whole file names that file as kept, which shows that a later
// error does not take earlier files away.
const FailureCase kFailureCases[] = {
    {"damaged_block", L"damaged", L"CRC error: corrupted archive", 3, nullptr, nullptr},
    {"name_of_259", L"name259", L"Error while unpacking archive", 11, L"a.bin", nullptr},
    {"missing_package", L"no-such-package", L"Error while unpacking archive", 11, nullptr, nullptr},
    // Found with the entry's last byte, after the rest of it was written.
    {"crc_in_a_streamed_entry", L"crc_mid", L"CRC error: corrupted archive", 3, L"a.bin",
     L"fw\\big.bin"},
};

INSTANTIATE_TEST_SUITE_P(Extraction, FailureBoxes, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase> &info) {
                             // Becomes the last part of the test's name. GoogleTest accepts only
                             // letters, digits and underscores there and wants each name once in
                             // the suite, so new rows must keep to that.
                             return std::string(info.param.name);
                         });

// Unattended, every failure ends the run without a window; the log holds
// what the box would have said.
struct SilentCase {
    const char *name;
    const wchar_t *fixture;
    const wchar_t *blockedName;  // a folder made where this file should go, or null
    std::wstring logged;         // the start of the logged box text
};

class SilentFailures : public ::testing::TestWithParam<SilentCase> {};

// Without windows the log is the one place where the causes can be read. The first error line has
// to be the extraction's and the last one the wizard's; further lines may stand between them, as
// the number of causes differs from case to case.
TEST_P(SilentFailures, ShowNoWindowEndWithOneAndAreLogged) {
    const SilentCase &c = GetParam();
    std::wstring destination =
        c.blockedName ? DestinationWithFolderAt(c.blockedName) : ScratchFolder(L"boxes-out");
    UiScript ui;
    // With no steps in the script, a window that appears fails the run instead of being answered.
    ui.ExpectNoMoreWindows();
    ProbeRun run = RunProbe(c.fixture, L"pin SILENT=1", ui, destination);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    EXPECT_EQ(run.ui.exitCode, 1u);
    EXPECT_TRUE(run.ui.windows.empty()) << run.ui.Summary();
    std::vector<std::wstring> errors = RuntimeDoubleLogLines(L"log error: ");
    // Must stay fatal, since the first and last elements are read below.
    ASSERT_GE(errors.size(), 2u);
    // Compares the beginning of the line: 11 is the length of "log error: ", and the case's text
    // follows. For "Cannot open file for writing: ", 30 characters long, the first 41 are compared
    // and the path after them is ignored.
    EXPECT_EQ(errors[0].compare(0, 11 + c.logged.size(), L"log error: " + c.logged), 0)
        << Narrow(errors[0]);
    EXPECT_EQ(errors.back().find(L"log error: An unexpected error occurred"), 0u)
        << Narrow(errors.back());
}

const SilentCase kSilentCases[] = {
    // Cancel is the only answer nobody needs to be there for.
    {"target_cannot_be_created", L"progress", L"b99.bin", L"Cannot open file for writing: "},
    {"unsafe_name", L"unsafe_dotdot", nullptr, L"The archive holds a file name that would be"},
    {"damaged_block", L"damaged", nullptr, L"CRC error: corrupted archive"},
};

INSTANTIATE_TEST_SUITE_P(Extraction, SilentFailures, ::testing::ValuesIn(kSilentCases),
                         [](const ::testing::TestParamInfo<SilentCase> &info) {
                             return std::string(info.param.name);
                         });

struct UnsafeCase {
    const char *name;
    const wchar_t *fixture;
    // The name as the box must show it, with its slashes and blanks unchanged.
    const wchar_t *entry;
};

class UnsafeNames : public ::testing::TestWithParam<UnsafeCase> {};

// The refusal is one more box ahead of the usual two, so the run shows three. The entry ahead of
// the refused one stays extracted, and the refused name must turn up neither where it points nor,
// shortened, inside the destination.
TEST_P(UnsafeNames, AreNeverWritten) {
    const UnsafeCase &c = GetParam();
    std::wstring parent = ScratchFolder(L"boxes-unsafe");
    std::wstring destination = parent + L"dest\\";
    CreateDirectoryW(destination.c_str(), nullptr);
    const std::wstring text =
        std::wstring(
            L"The archive holds a file name that would be written outside the "
            L"destination folder: ") +
        c.entry;
    UiScript ui;
    ui.Step().WaitCaption(kTitle).WaitText(L"outside the destination").Click(IDOK);
    AnswerFailureBoxes(ui);
    ProbeRun run = RunProbe(c.fixture, kThroughFolder, ui, destination);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    EXPECT_EQ(run.ui.exitCode, 1u);
    std::vector<const UiWindowRecord *> boxes = MessageBoxes(run.ui);
    ASSERT_EQ(boxes.size(), 3u) << run.ui.Summary();
    ExpectBox(run.ui, boxes[0], ExtractionError(text));
    ExpectBox(run.ui, boxes[1], ExtractionError(L"Error while unpacking archive"));
    ExpectBox(run.ui, boxes[2], WizardError(11));
    // Shows that extraction had really begun and that the refusal concerns the later entry.
    EXPECT_EQ(BytesOrMissing(destination + L"a.bin"), "first");
    EXPECT_FALSE(FileExists(parent + L"evil.txt"));
    // A name stripped of its leading parts would end up here, which is not wanted either: the
    // entry is refused, not renamed.
    EXPECT_FALSE(FileExists(destination + L"evil.txt"));
    EXPECT_FALSE(FileExists(L"C:\\evil.txt"));
    // Creating the stream good.txt:evil on NTFS would also create good.txt itself, so the base
    // file gives such a write away.
    EXPECT_FALSE(FileExists(destination + L"good.txt"));
}

// The last two rows hold no separator at all. C:evil.txt has no slash after the drive, so Windows
// resolves it against the current folder of drive C, and good.txt:evil names a stream of good.txt.
// A check for slashes or dots alone would let both through.
const UnsafeCase kUnsafeCases[] = {
    {"parent", L"unsafe_dotdot", L"../evil.txt"},
    {"nested_parent", L"unsafe_nested", L"x/../../evil.txt"},
    {"parent_with_blank", L"unsafe_dotsblank", L"x/.. /evil.txt"},
    {"absolute", L"unsafe_absolute", L"/evil.txt"},
    {"leading_backslash", L"unsafe_backslash", L"\\evil.txt"},
    {"drive", L"unsafe_drive", L"C:evil.txt"},
    {"stream", L"unsafe_stream", L"good.txt:evil"},
};

INSTANTIATE_TEST_SUITE_P(Extraction, UnsafeNames, ::testing::ValuesIn(kUnsafeCases),
                         [](const ::testing::TestParamInfo<UnsafeCase> &info) {
                             return std::string(info.param.name);
                         });

// linked-dest\fw is a link to linked-outside, made by the fixture script.
// Refused like an unsafe name: with its box, and unattended with the log.
TEST(UnsafeNames, AFolderLinkInTheDestinationIsNeverWrittenThrough) {
    const std::wstring destination = PayloadDir() + L"\\linked-dest\\";
    const std::wstring outside = PayloadDir() + L"\\linked-outside\\";
    // Both passes use the same fixture folders, not scratch ones, so what the first pass writes is
    // still there when the second begins.
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "unattended" : "with boxes");
        // Without this the second pass would meet the files of the first: the overwrite question
        // would come up with no answer in the script, and the check for a.bin below would prove
        // nothing.
        DeleteFileW((destination + L"a.bin").c_str());
        DeleteFileW((destination + L"empty.bin").c_str());
        UiScript ui;
        if (silent) {
            ui.ExpectNoMoreWindows();
        } else {
            ui.Step().WaitCaption(kTitle).WaitText(L"outside the destination").Click(IDOK);
            AnswerFailureBoxes(ui);
        }
        ProbeRun run =
            RunProbe(L"blocks", silent ? L"pin SILENT=1" : kThroughFolder, ui, destination);
        ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
        EXPECT_EQ(run.ui.exitCode, 1u);
        // Stops after the folder name, so the check does not depend on which entry below fw is
        // refused.
        const std::wstring refusal = L"destination folder: fw\\";
        if (silent) {
            EXPECT_TRUE(run.ui.windows.empty()) << run.ui.Summary();
            std::vector<std::wstring> errors = RuntimeDoubleLogLines(L"log error: ");
            ASSERT_GE(errors.size(), 1u);
            EXPECT_NE(errors[0].find(refusal), std::wstring::npos) << Narrow(errors[0]);
        } else {
            std::vector<const UiWindowRecord *> boxes = MessageBoxes(run.ui);
            ASSERT_EQ(boxes.size(), 3u) << run.ui.Summary();
            EXPECT_NE(boxes[0]->TextsOf(L"Static").find(refusal), std::wstring::npos);
            ExpectBox(run.ui, boxes[1], ExtractionError(L"Error while unpacking archive"));
            ExpectBox(run.ui, boxes[2], WizardError(11));
        }
        // a.bin lies beside the link and not behind it, so it is extracted before the refusal.
        EXPECT_TRUE(FileExists(destination + L"a.bin"));
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileW((outside + L"*").c_str(), &data);
        // An empty folder still yields the entries . and .., so a failure here means that the
        // folder itself could not be read, and the loop below would have nothing to judge.
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        do {
            const std::wstring name = data.cFileName;
            EXPECT_TRUE(name == L"." || name == L"..")
                << "written through the link: " << Narrow(name);
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
}

// The run has to fail on the entry that does not fit while the one that fits is written whole and
// in the right folder. A shortened path would be worse than an error, as it would put a file under
// another name.
TEST(LongPaths, TargetThatDoesNotFitIsNeverCut) {
    // A destination of about 600 characters: a.bin fits behind it, the entry
    // deep/mmm...m.bin (204 characters) does not.
    std::wstring destination = ScratchFolder(L"boxes-long");
    // CreateDirectoryW makes just the last folder of a path, so the levels are created one after
    // the other. Their names are 94 times a, then 94 times b, and so on up to f.
    for (int level = 0; level < 6; ++level) {
        destination += std::wstring(94, static_cast<wchar_t>(L'a' + level)) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(destination.c_str(), nullptr));
    }
    // The levels add 6 * 95 = 570 characters with their backslashes, so the scratch folder's own
    // path has to bring at least 8 more.
    ASSERT_GT(destination.size(), 577u);
    // Unattended: the folder page's field would cut a destination this long.
    UiScript ui;
    ui.ExpectNoMoreWindows();
    ProbeRun run = RunProbe(L"longtarget", L"pin SILENT=1", ui, destination);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    EXPECT_EQ(run.ui.exitCode, 1u);
    EXPECT_TRUE(run.ui.windows.empty()) << run.ui.Summary();
    EXPECT_EQ(RuntimeDoubleLogLines(L"log error: ").size(), 2u);
    // Inside the destination, not glued to its last folder's name.
    EXPECT_EQ(BytesOrMissing(destination + L"a.bin"), "a");
    // With the separator lost, the name would become ...fffa.bin, one level above the destination.
    std::wstring glued = destination.substr(0, destination.size() - 1) + L"a.bin";
    EXPECT_FALSE(FileExists(glued));
    // Not even the entry's folder may be left: the length has to be refused before anything is
    // created for it.
    std::wstring deep = destination + L"deep";
    EXPECT_FALSE(FileExists(deep));
}

struct CancelCase {
    const char *name;
    // Double script lines that follow those for the first three pages.
    const wchar_t *script;
    const wchar_t *question;  // owner window caption
    // IDYES ends the run with exit code 2; IDNO lets it go on to the final page and exit code 0.
    int answer;
    unsigned exitCode;
    bool secondExtracted;
};

class CancelQuestion : public ::testing::TestWithParam<CancelCase> {};

// The question can be raised from the progress page or from the overwrite page, and the box has to
// belong to the page it came from. Either way there is one question per run.
TEST_P(CancelQuestion, AsksBeforeStopping) {
    const CancelCase &c = GetParam();
    std::wstring destination = ScratchFolder(L"boxes-out");
    // An existing a0.bin makes the overwrite page appear, which the dlgoverwrite lines of the
    // cases answer.
    WriteFileBytes(destination + L"a0.bin", "old");
    UiScript ui;
    ui.Step().WaitCaption(kTitle).WaitText(L"Do you really want to abort").Click(c.answer);
    ProbeRun run = RunProbe(L"progress", std::wstring(kThroughFolder) + c.script, ui, destination);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    EXPECT_EQ(run.ui.exitCode, c.exitCode);
    std::vector<const UiWindowRecord *> boxes = MessageBoxes(run.ui);
    ASSERT_EQ(boxes.size(), 1u) << run.ui.Summary();
    ExpectBox(run.ui, boxes[0],
              BoxExpectation{kTitle,
                             L"Do you really want to abort the extraction process?",
                             {IDYES, IDNO},
                             UiIconKind::Warning,
                             false,
                             c.question});
    // Enter presses the default button, so a stray key press does not abort the extraction.
    EXPECT_EQ(DefaultButton(*boxes[0]), IDNO);
    EXPECT_EQ(FileExists(destination + L"b99.bin"), c.secondExtracted);
    // The progress page must be closed once, whether the run was stopped or went on to its end.
    EXPECT_EQ(RuntimeDoubleLogLines(L"progress closed").size(), 1u);
}

// Rows answered with No carry a dlgwizfinal line because their run reaches that page; rows
// answered with Yes stop before it. In "dlgoverwrite 0 10" the 0 raises the question and, after
// No, the 10 lets the same file be written.
const CancelCase kCancelCases[] = {
    {"progress_page_yes", L"progress cancel-after 1\ndlgoverwrite 10", L"progress", IDYES, 2u,
     false},
    {"progress_page_no", L"progress cancel-after 1\ndlgoverwrite 10\ndlgwizfinal 1", L"progress",
     IDNO, 0u, true},
    {"close_request_yes", L"progress request-after 1\ndlgoverwrite 10", L"progress", IDYES, 2u,
     false},
    {"overwrite_stop_yes", L"dlgoverwrite 0", L"dlgoverwrite", IDYES, 2u, false},
    {"overwrite_stop_no", L"dlgoverwrite 0 10\ndlgwizfinal 1", L"dlgoverwrite", IDNO, 0u, true},
};

INSTANTIATE_TEST_SUITE_P(Extraction, CancelQuestion, ::testing::ValuesIn(kCancelCases),
                         [](const ::testing::TestParamInfo<CancelCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(CancelQuestion, InsideALargeFileTheWrittenPartGoes) {
    std::wstring destination = ScratchFolder(L"boxes-out");
    UiScript ui;
    ui.Step().WaitCaption(kTitle).WaitText(L"Do you really want to abort").Click(IDYES);
    // The first position comes from inside the file, after its first piece.
    ProbeRun run = RunProbe(L"large", std::wstring(kThroughFolder) + L"progress cancel-after 1", ui,
                            destination);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    EXPECT_EQ(run.ui.exitCode, 2u);
    EXPECT_EQ(MessageBoxes(run.ui).size(), 1u) << run.ui.Summary();
    EXPECT_FALSE(FileExists(destination + L"large.bin"));
    std::vector<std::wstring> positions = RuntimeDoubleLogLines(L"progress pos ");
    ASSERT_FALSE(positions.empty());
    // A first position below the end shows that the cancel came while large.bin was still
    // incomplete, which is what makes its absence meaningful.
    EXPECT_NE(positions.front(), L"progress pos 100");
    EXPECT_EQ(RuntimeDoubleLogLines(L"progress closed").size(), 1u);
}

// A file the user chose to replace stays as it was until the new one is
// whole: a damaged entry or a cancel inside it leaves the old file, and no
// partial file, behind.
struct ReplaceCase {
    const char *name;
    const wchar_t *fixture;
    const wchar_t *file;
    const wchar_t *script;
    std::vector<std::wstring> texts;  // the boxes' texts in order, each answered with its button
    // Must be as long as texts, whose count drives the loop over both lists and is also the number
    // of boxes expected.
    std::vector<int> buttons;
    unsigned exitCode;
    // Whether the new content must be in place at the end. This does not follow from exitCode: a
    // run may fail after this file was finished.
    bool replaced;
};

class ReplacedFiles : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplacedFiles, StayUntilTheNewFileIsWhole) {
    const ReplaceCase &c = GetParam();
    std::wstring destination = ScratchFolder(L"boxes-out");
    // Needed by the case whose file lies in fw; the old file could not be laid there otherwise.
    CreateDirectoryW((destination + L"fw").c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(destination + c.file, "the file the user had"));
    UiScript ui;
    for (size_t i = 0; i < c.texts.size(); ++i) {
        ui.Step().WaitCaption(kTitle).WaitText(c.texts[i]).Click(c.buttons[i]);
    }
    ProbeRun run = RunProbe(c.fixture, std::wstring(kThroughFolder) + c.script, ui, destination);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    EXPECT_EQ(run.ui.exitCode, c.exitCode);
    EXPECT_EQ(MessageBoxes(run.ui).size(), c.texts.size()) << run.ui.Summary();
    std::string now = BytesOrMissing(destination + c.file);
    if (c.replaced) {
        // The old text has 21 bytes, so a size above 1000 cannot be the old file.
        EXPECT_GT(now.size(), 1000u);
    } else {
        EXPECT_EQ(now, "the file the user had");
    }
    // The new content is collected beside the target under this suffix. Both outcomes have to
    // clear it away, be it by taking the target's place or by removal.
    EXPECT_FALSE(FileExists(destination + c.file + L".qkpart"));
}

// The same damaged package serves two rows. Its a.bin is whole before fw\\big.bin fails, so the
// old a.bin is replaced although the run ends with 1, while an old fw\\big.bin survives. The
// read-only row expects no boxes, hence its empty lists.
const ReplaceCase kReplaceCases[] = {
    {"crc_error_in_the_new_file", L"crc_mid", L"fw\\big.bin", L"dlgoverwrite 10",
     {L"CRC error: corrupted archive", L"An unexpected error occurred"}, {IDOK, IDOK}, 1u, false},
    {"cancel_inside_the_new_file", L"large", L"large.bin",
     L"dlgoverwrite 10\nprogress cancel-after 1", {L"Do you really want to abort"}, {IDYES}, 2u,
     false},
    {"whole_new_file", L"crc_mid", L"a.bin", L"dlgoverwrite 10",
     {L"CRC error: corrupted archive", L"An unexpected error occurred"}, {IDOK, IDOK}, 1u, true},
    // Read-only in the archive: the partial file takes the attribute before
    // it takes the old file's place.
    {"read_only_new_file", L"chain_lzma2_solid", L"ro.txt", L"dlgoverwrite 10\ndlgwizfinal 1", {},
     {}, 0u, true},
};

INSTANTIATE_TEST_SUITE_P(Extraction, ReplacedFiles, ::testing::ValuesIn(kReplaceCases),
                         [](const ::testing::TestParamInfo<ReplaceCase> &info) {
                             return std::string(info.param.name);
                         });

// The script empties the field and presses 1, which brings up the warning. The 2 at the end of the
// same script line can only take effect if the page is still open, and it ends the run with exit
// code 2.
TEST(FolderPageBox, EmptyFieldWarnsAndKeepsThePage) {
    UiScript ui;
    ui.Step().WaitText(L"You must specify a destination folder").Click(IDOK);
    ProbeRun run =
        RunProbe(L"progress", L"dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir edit= 1 log 2", ui);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    EXPECT_EQ(run.ui.exitCode, 2u);
    std::vector<const UiWindowRecord *> boxes = MessageBoxes(run.ui);
    ASSERT_EQ(boxes.size(), 1u) << run.ui.Summary();
    EXPECT_NE(boxes[0]->caption, kTitle);  // the system's default title
    // The box is given its own caption as the expected one, so this call compares the other
    // properties; the caption was judged just above.
    ExpectBox(run.ui, boxes[0],
              BoxExpectation{boxes[0]->caption,
                             L"You must specify a destination folder before continuing!", kOk,
                             UiIconKind::Error, false, L"dlgwizseldir"});
    // Still the unexpanded reference, so the empty field was not stored as the chosen path.
    EXPECT_EQ(LastSetVar(L"DLGSELPATH"), L"%DESTPATH%");
}

// 21 on the folder page opens the browser, and after its Cancel the 1 leaves the page with the
// field as it was.
TEST(FolderBrowser, CancelKeepsTheField) {
    UiScript ui;
    ui.Step().WaitCaption(L"Browse for Folder").Click(IDCANCEL);
    ProbeRun run = RunProbe(L"progress",
                            L"dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir 21 1\n"
                            L"dlgwizfinal 1",
                            ui);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    EXPECT_EQ(run.ui.exitCode, 0u);
    // The variable holds the path without the trailing backslash that run.destination carries.
    EXPECT_EQ(LastSetVar(L"DLGSELPATH") + L"\\", run.destination);
}

TEST(FolderBrowser, ChoiceFillsTheField) {
    UiScript ui;
    ui.Step().WaitCaption(L"Browse for Folder").Click(IDOK);
    ProbeRun run = RunProbe(L"progress",
                            L"pin DESTPATH=%MYDOCDIR%\ndlgwizwelc 1\ndlgwizreadme 1\n"
                            L"dlgwizseldir edit=C:\\windows 21 1\ndlgwizfinal 1",
                            ui);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    EXPECT_EQ(run.ui.exitCode, 0u);
    // Under Wine the preselection may stop at a parent folder: only a real
    // folder is asserted, not which one.
    std::wstring chosen = LastSetVar(L"DLGSELPATH");
    DWORD attributes = GetFileAttributesW(chosen.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would also be found for
    // a path that does not exist.
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        << Narrow(chosen);
}

// The fault is raised inside the folder page's procedure. It has to be caught and reported in a
// single box, without the wizard's extraction error after it, and the wizard must end instead of
// going on to extract.
TEST(ScriptGuard, FaultInAPageProcedureEndsTheWizardWithMinusFour) {
    UiScript ui;
    ui.Step().WaitCaption(kTitle).WaitText(L"Unexpected error in script").Click(IDOK);
    ProbeRun run = RunProbe(L"progress", L"dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir fault 1", ui);
    ASSERT_TRUE(run.ui.Ok()) << run.ui.Summary();
    // -4 read as an unsigned 32-bit exit code: 4294967296 - 4 = 4294967292.
    EXPECT_EQ(run.ui.exitCode, 0xFFFFFFFCu);
    std::vector<const UiWindowRecord *> boxes = MessageBoxes(run.ui);
    ASSERT_EQ(boxes.size(), 1u) << run.ui.Summary();
    // c0000005 is the Windows code for an access violation, shown in lower-case hex without a
    // prefix.
    EXPECT_NE(boxes[0]->TextsOf(L"Static").find(L"code c0000005"), std::wstring::npos)
        << Narrow(boxes[0]->TextsOf(L"Static"));
    EXPECT_EQ(RuntimeDoubleLogLines(L"fault").size(), 1u);
    EXPECT_FALSE(FileExists(run.destination + L"b99.bin"));
}

}  // namespace
