// The extraction in this process against the runtime double: real archives
// made by 7zz, compared with what `7zz x` made of them. Paths that show a
// box run in a probe process instead (extract_boxes_test.cpp).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/launcher_state.h"
#include "double_client.h"
#include "extract/extract_archive.h"
#include "extract/extraction_messages.h"
#include "extract/extraction_state.h"
#include "extract/overwrite.h"
#include "extract/progress.h"
#include "extract/stream_entry.h"
#include "format/block_stream.h"
#include "runtime/runtime_library.h"
#include "tests/support/file_bytes.h"
#include "tests/support/payload_fixtures.h"
#include "wizard/wizard_pages.h"

namespace {

// The tests here pass this one offset both ways the code takes it: by address to ExtractArchive
// and by value to OpenEarlyBlock. An early block can only be taken over by a walk that reads the
// payload from the same place.
const uint32_t kPayloadOffset = 18;

// Every streamed block of these payloads decodes ahead on its own thread,
// as a large one does in a package (the end-to-end tests take the small
// blocks' way).
struct EveryBlockAhead {
    // Runs during static initialization, so the threshold is already 0 when the first test starts
    // and a block of whatever size reaches it. The EarlyBlock test raises it for its own cases and
    // puts it back.
    EveryBlockAhead() { blockStreamAheadLeast = 0; }
} everyBlockAhead;

// The result is what ExtractArchive returned: 0 for a finished run, 2 for a cancelled one,
// otherwise the error's number such as SZ_ERROR_CRC.
struct ExtractionRun {
    int result;
    std::wstring destination;  // with a trailing backslash
};

// A file put into the destination before the run. The name is relative to the destination and may
// contain folders separated by backslashes.
struct ExistingFile {
    std::wstring name;
    std::string bytes;
};

// Prepares the destination, the runtime double and the process-wide state, then runs one
// extraction on the calling thread. Afterwards the double's log and variables still hold what the
// run did, and the tests read them from there.
ExtractionRun Extract(const std::wstring &fixture, const std::wstring &script, bool silent,
                      const std::vector<ExistingFile> &existing = {}) {
    std::wstring destination = ScratchFolder(L"extract-out");
    for (const ExistingFile &file : existing) {
        std::wstring path = destination + file.name;
        // Makes the parent folders from the top down: "fw\beta\100%.bin" creates "fw", then
        // "fw\beta". The search starts behind the destination's trailing backslash, so the
        // destination itself is not attempted again.
        for (size_t at = destination.size(); (at = path.find(L'\\', at)) != std::wstring::npos;
             ++at) {
            // The result is ignored on purpose: for the second file in a folder the call fails
            // because the folder is already there.
            CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
        }
        WriteFileBytes(path, file.bytes);
    }
    // Has to come before the SetVar calls, since those variables live in the double and each start
    // begins with a fresh log and fresh variables.
    StartRuntimeDouble(script);
    wcscpy(launcherState.title, L"Probe Package");
    SetVar(L"QKEXTTEXT", L"#Extracting");
    SetVar(L"QKEXTHC", L"0");
    // As a package's unattended run has it: a failure is logged, not boxed.
    if (silent) {
        // The code under test learns of silence in two ways, through this variable, which
        // IsSilentRun reads, and through the argument to ExtractArchive. Both must agree.
        SetVar(L"SILENT", L"1");
    }
    // An "apply to all" answer stays in this global after a run. Without the reset, a test that
    // chose to skip everything would make the following ones skip too.
    overwriteMode = kModeAsk;
    extractedFileCount = 0;
    // ExtractArchive gets the folder without its trailing backslash, while the tests keep it so
    // that they can append names directly.
    std::wstring target = destination.substr(0, destination.size() - 1);
    int result = ExtractArchive(PackagePath(fixture).c_str(), target.c_str(), &kPayloadOffset,
                                silent, ProgressPageProc, DecideOverwrite);
    return ExtractionRun{result, destination};
}

// The progress bar positions in the order they were sent. 13 is the length of the prefix "progress
// pos ", so the conversion starts at the number.
std::vector<int> LoggedPositions() {
    std::vector<int> positions;
    for (const std::wstring &line : RuntimeDoubleLogLines(L"progress pos ")) {
        positions.push_back(_wtoi(line.c_str() + 13));
    }
    return positions;
}

// The positions a run over every entry must send: one per entry.
std::vector<int> ExpectedPositions(const std::wstring &fixture) {
    // Computes the percentages independently of ProgressPercent, from the fixture's list of
    // entries, so that an error there cannot hide in the expected values.
    std::vector<FixtureEntry> entries = FixtureEntries(fixture);
    uint64_t total = 0;
    for (const FixtureEntry &e : entries) {
        // A file weighs its size plus 1 and a folder weighs 1, so empty files and folders still
        // move the bar and the total is zero only when there are no entries.
        total += e.directory ? 1 : e.size + 1;
    }
    std::vector<int> positions;
    uint64_t done = 0;
    for (const FixtureEntry &e : entries) {
        done += e.directory ? 1 : e.size + 1;
        // Rounds halves up in whole numbers: the quotient grows by 1 when twice the remainder
        // reaches the total. This runs after the entry's own weight was added, so the last entry
        // always gives 100.
        positions.push_back(
            static_cast<int>(done * 100 / total + ((done * 100 % total) * 2 >= total ? 1 : 0)));
    }
    return positions;
}

TEST(ExtractArchive, MatchesSevenZipExtraction) {
    const wchar_t *fixtures[] = {L"solid", L"blocks", L"progress", L"name258"};
    for (const wchar_t *fixture : fixtures) {
        // The same archive must give the same files with the progress page and without it.
        for (bool silent : {false, true}) {
            ExtractionRun run = Extract(fixture, L"", silent);
            EXPECT_EQ(run.result, 0) << fixture;
            // An empty string means no difference. Otherwise the text describes it and appears in
            // the failure message.
            EXPECT_EQ(CompareWithReference(fixture, run.destination), L"") << fixture;
            // Folders are created but not counted, so the expected count leaves them out.
            size_t files = 0;
            for (const FixtureEntry &e : FixtureEntries(fixture)) {
                files += e.directory ? 0 : 1;
            }
            EXPECT_EQ(extractedFileCount, static_cast<int>(files)) << fixture;
        }
    }
}

// Streamed chains and two decoded whole (BCJ2, copy), solid and one block
// per file, with empty entries and entries larger than the dictionary.
TEST(ExtractArchive, EveryChainMatchesSevenZipExtraction) {
    const wchar_t *chains[] = {L"lzma",  L"lzma2", L"bcj",   L"ppc",   L"ia64", L"arm", L"armt",
                               L"sparc", L"arm64", L"riscv", L"delta", L"bcj2", L"copy"};
    for (const wchar_t *chain : chains) {
        for (const wchar_t *layout : {L"solid", L"blocks"}) {
            // Gives names such as "chain_bcj2_blocks"; 13 chains in 2 layouts make 26 fixtures.
            std::wstring fixture = std::wstring(L"chain_") + chain + L"_" + layout;
            ExtractionRun run = Extract(fixture, L"", true);
            EXPECT_EQ(run.result, 0) << fixture;
            EXPECT_EQ(CompareWithReference(fixture, run.destination), L"") << fixture;
            // Each chain fixture holds six files, the empty ones included in the count.
            EXPECT_EQ(extractedFileCount, 6) << fixture;
        }
    }
}

TEST(ExtractArchive, ProgressMovesInsideALargeFile) {
    ExtractionRun run = Extract(L"large", L"", false);
    ASSERT_EQ(run.result, 0);
    std::vector<int> positions = LoggedPositions();
    // Must be an ASSERT: front() and back() below are undefined on an empty vector.
    ASSERT_GE(positions.size(), 2u);
    // A first position below 100 together with a last one of 100 shows that the bar moved in
    // steps, and the loop checks that it never went back.
    EXPECT_LT(positions.front(), 100);
    EXPECT_EQ(positions.back(), 100);
    for (size_t i = 1; i < positions.size(); ++i) {
        EXPECT_LE(positions[i - 1], positions[i]);
    }
    EXPECT_EQ(CompareWithReference(L"large", run.destination), L"");
}

TEST(ExtractArchive, ReportsProgressAndStatusPerEntry) {
    const wchar_t *fixtures[] = {L"progress", L"solid"};
    for (const wchar_t *fixture : fixtures) {
        Extract(fixture, L"", false);
        EXPECT_EQ(LoggedPositions(), ExpectedPositions(fixture)) << fixture;
        std::vector<std::wstring> texts = RuntimeDoubleLogLines(L"progress text ");
        std::vector<FixtureEntry> entries = FixtureEntries(fixture);
        // Stops the test on a mismatch, because the loop indexes texts by the entry's number.
        ASSERT_EQ(texts.size(), entries.size()) << fixture;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(texts[i], L"progress text Extracting " + entries[i].name + L"...");
        }
        // The page must be closed exactly once per run; the log starts afresh with each Extract,
        // so fixtures do not add up.
        EXPECT_EQ(RuntimeDoubleLogLines(L"progress closed").size(), 1u);
    }
    // Worked by hand as a check on the helper itself: the empty a0.bin weighs 1 and b99.bin weighs
    // 100, so the total is 101. 1 * 100 / 101 is 0 with remainder 100, and 200 >= 101 rounds it up
    // to 1; then 101 of 101 gives 100.
    EXPECT_EQ(ExpectedPositions(L"progress"), (std::vector<int>{1, 100}));
}

// The last prefix, "progress", covers positions, texts and the closing line at once, so a silent
// run may leave none of them.
TEST(ExtractArchive, SilentRunHasNoPageAndNoStatus) {
    Extract(L"progress", L"", true);
    EXPECT_TRUE(RuntimeDoubleLogLines(L"ShowProgressBox").empty());
    EXPECT_TRUE(RuntimeDoubleLogLines(L"SetVar EXTNAME").empty());
    EXPECT_TRUE(RuntimeDoubleLogLines(L"progress").empty());
}

TEST(ExtractArchive, EmptyArchiveSucceedsWithoutProgress) {
    ExtractionRun run = Extract(L"empty", L"", false);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(LoggedPositions().empty());
    // The page is still opened once even though there is no entry to report on it.
    EXPECT_EQ(RuntimeDoubleLogLines(L"ShowProgressBox").size(), 1u);
}

TEST(ExtractArchive, EntryWithoutStoredTimeKeepsItsCreationTime) {
    FILETIME before;
    GetSystemTimeAsFileTime(&before);
    // Clears the low 24 bits, which moves the time back by up to 16,777,215 units of 100 ns, about
    // 1.7 seconds. A write time that the file system rounded down then still compares as not
    // earlier.
    before.dwLowDateTime &= 0xFF000000u;  // file systems round write times
    ExtractionRun run = Extract(L"notimes", L"", true);
    ASSERT_EQ(run.result, 0);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(
        GetFileAttributesExW((run.destination + L"a.bin").c_str(), GetFileExInfoStandard, &data));
    // With no time stored for the entry, the file must carry the time of this run and not, say, a
    // zero time.
    EXPECT_GE(CompareFileTime(&data.ftLastWriteTime, &before), 0);
}

TEST(ExtractArchive, CreatesTheDestinationChain) {
    std::wstring base = ScratchFolder(L"extract-chain");
    StartRuntimeDouble(L"");
    overwriteMode = kModeAsk;
    // None of these three folders exists yet. Extract always prepares its destination, so this
    // test calls ExtractArchive directly.
    std::wstring destination = base + L"one\\two\\three";
    ASSERT_EQ(ExtractArchive(PackagePath(L"progress").c_str(), destination.c_str(), &kPayloadOffset,
                             true, ProgressPageProc, DecideOverwrite),
              0);
    EXPECT_EQ(BytesOrMissing(destination + L"\\b99.bin").size(), 99u);
}

// An unattended package's runtime thread opens the payload and decodes its
// first block while the library loads; the walk takes that block over, or
// lets it go when it walks another archive.
struct EarlyStart {
    // Shared between the test and its thread. It lives on the test's stack and the test owns the
    // event, so the thread has to be finished before either goes away.
    std::wstring path;
    HANDLE opened;
};

// Plays the part of the runtime thread: opens the payload, reports that, then decodes while the
// test's own thread is already walking the archive.
DWORD WINAPI StartEarly(void *parameter) {
    EarlyStart *start = static_cast<EarlyStart *>(parameter);
    const bool decode = OpenEarlyBlock(start->path.c_str(), kPayloadOffset);
    // Signalled before decoding, so that decoding and walk overlap, and also when there is nothing
    // to decode, because the test waits for it without a time limit.
    SetEvent(start->opened);
    if (decode) {
        RunEarlyBlock();
    }
    return 0;
}

TEST(EarlyBlock, TheWalkTakesTheFirstBlockOrLetsItGo) {
    const struct {
        const wchar_t *early;
        const wchar_t *walked;
        // What the walk returns; an early block must not change it, neither for a good archive nor
        // for a damaged one.
        int result;
    } cases[] = {
        {L"solid", L"solid", 0},
        {L"blocks", L"blocks", 0},
        {L"chain_bcj_solid", L"chain_bcj_solid", 0},
        {L"chain_delta_blocks", L"chain_delta_blocks", 0},
        {L"chain_bcj2_blocks", L"chain_bcj2_blocks", 0},  // decoded whole: nothing early
        {L"large", L"large", 0},                          // entries beyond the dictionary
        {L"progress", L"solid", 0},                       // another archive is walked
        {L"crc_mid", L"crc_mid", SZ_ERROR_CRC},           // the damaged entry fails, as without
    };
    // Blocks this small decode ahead only when started early, as in a package.
    const UInt64 least = blockStreamAheadLeast;
    // 16 << 20 is 16,777,216 bytes. Left at 0, the threshold would let blocks decode ahead without
    // the early start, and the cases would no longer show that the early block was used on its own
    // terms.
    blockStreamAheadLeast = UInt64{16} << 20;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.early << " then " << c.walked);
        // A manual-reset event, unsignalled at first: once set it stays set, so it does not matter
        // whether the thread signals before or after the wait begins.
        EarlyStart start{PackagePath(c.early), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        HANDLE thread = CreateThread(nullptr, 0, StartEarly, &start, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        // The walk may start only once the open has been tried; otherwise it could look for an
        // early block before there is one.
        WaitForSingleObject(start.opened, INFINITE);
        ExtractionRun run = Extract(c.walked, L"", true);
        EXPECT_EQ(run.result, c.result);
        // A run that stops at a damaged entry leaves an incomplete folder, so it is not compared
        // with the reference.
        if (c.result == 0) {
            EXPECT_EQ(CompareWithReference(c.walked, run.destination), L"");
        }
        // The block's close waits for the thread; without a block it ends at once.
        EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
        CloseHandle(thread);
        CloseHandle(start.opened);
    }
    // Back to 0, which the tests that follow rely on.
    blockStreamAheadLeast = least;
}

TEST(CheckFileProp, SkipAndRedirect) {
    std::wstring elsewhere = ScratchFolder(L"extract-redirect");
    // The script line makes the double's CheckFileProp answer 0, kFilePropSkip, for paths that
    // match the pattern.
    ExtractionRun skip = Extract(L"progress", L"checkfileprop *\\b99.bin 0", false);
    EXPECT_EQ(skip.result, 0);
    EXPECT_FALSE(FileExists(skip.destination + L"b99.bin"));
    // A skipped file is not counted, yet it moves the bar: the positions are the same 1 and 100 as
    // in a full run.
    EXPECT_EQ(extractedFileCount, 1);
    EXPECT_EQ(LoggedPositions(), (std::vector<int>{1, 100}));

    // The folder "new" does not exist in the fresh scratch folder, so the redirected extraction
    // has to create it.
    std::wstring moved = elsewhere + L"new\\moved.bin";
    ExtractionRun redirect =
        Extract(L"progress", L"checkfileprop *\\b99.bin 2 \"" + moved + L"\"", false);
    EXPECT_EQ(redirect.result, 0);
    EXPECT_FALSE(FileExists(redirect.destination + L"b99.bin"));
    EXPECT_EQ(BytesOrMissing(moved), BytesOrMissing(PayloadDir() + L"progress.ref\\b99.bin"));
    // A redirected file counts as extracted although it was written outside the destination.
    EXPECT_EQ(extractedFileCount, 2);
}

// The entry left out still has to be decoded: the entries after it in the
// block are made from what it put into the dictionary.
TEST(CheckFileProp, SkipInsideAStreamedSolidBlock) {
    for (const wchar_t *fixture : {L"chain_bcj_solid", L"chain_lzma_solid"}) {
        ExtractionRun run = Extract(fixture, L"checkfileprop *\\big.bin 0", false);
        EXPECT_EQ(run.result, 0) << fixture;
        EXPECT_FALSE(FileExists(run.destination + L"fw\\big.bin")) << fixture;
        const std::wstring reference = PayloadDir() + fixture + L".ref\\";
        // These entries can only match the reference if big.bin was decoded and dropped instead of
        // being jumped over.
        for (const wchar_t *name : {L"a.bin", L"fw\\tiny.bin", L"ro.txt"}) {
            EXPECT_EQ(BytesOrMissing(run.destination + name), BytesOrMissing(reference + name))
                << fixture << " " << name;
        }
        EXPECT_EQ(LoggedPositions().back(), 100) << fixture;
        EXPECT_EQ(extractedFileCount, 5) << fixture;
    }
}

// The results of the overwrite pages joined with commas, for example "5,6" for two questions, and
// empty when nothing was asked. 30 is the length of the prefix searched for.
std::wstring OverwriteResults() {
    std::wstring results;
    for (const std::wstring &line : RuntimeDoubleLogLines(L"ShowDialogBox dlgoverwrite -> ")) {
        results += (results.empty() ? L"" : L",") + line.substr(30);
    }
    return results;
}

// One run over the "progress" fixture, which holds a0.bin and b99.bin. The script answers the
// overwrite pages, and the remaining fields say what must come of it.
struct OverwriteCase {
    const char *name;
    bool bothExist;  // else only a0.bin exists
    bool silent;
    const wchar_t *script;
    const wchar_t *results;  // of the dlgoverwrite pages, in order
    // 0 when the run went to its end, 2 when an answer cancelled it.
    int result;
    int count;
    bool aReplaced;
    // True whenever the run wrote b99.bin, also when no such file was there before.
    bool bReplaced;
};

// Button 10 overwrites (result 5) and button 11 skips (6). With box 12 ticked they give 7 and 8,
// which settle the rest of the run, so those cases expect a single page for two existing files.
// Results 4 and 2 cancel, and unknown ones such as 3 and 9 count as overwrite.
const OverwriteCase kOverwriteCases[] = {
    {"overwrite_each", true, false, L"dlgoverwrite 10\ndlgoverwrite 10", L"5,5", 0, 2, true, true},
    {"overwrite_all", true, false, L"dlgoverwrite check:12=1 10", L"7", 0, 2, true, true},
    {"skip_each", true, false, L"dlgoverwrite 11\ndlgoverwrite 11", L"6,6", 0, 0, false, false},
    {"skip_all", true, false, L"dlgoverwrite check:12=1 11", L"8", 0, 0, false, false},
    {"skip_all_still_extracts_new_files", false, false, L"dlgoverwrite check:12=1 11", L"8", 0, 1,
     false, true},
    {"indeterminate_is_not_ticked", true, false, L"dlgoverwrite check:12=2 10\ndlgoverwrite 11",
     L"5,6", 0, 1, true, false},
    {"result_3_and_others_overwrite", true, false, L"dlgoverwrite end=3\ndlgoverwrite end=9",
     L"3,9", 0, 2, true, true},
    {"abort_cancels", true, false, L"dlgoverwrite abort", L"4", 2, 0, false, false},
    {"other_buttons_keep_the_dialog", true, false, L"dlgoverwrite 4 12 1 11\ndlgoverwrite 10",
     L"6,5", 0, 1, false, true},
    {"stop_in_silent_run_cancels_without_asking", true, true, L"dlgoverwrite 0", L"2", 2, 0, false,
     false},
    {"new_file_is_never_asked_about", false, false, L"dlgoverwrite 10", L"5", 0, 2, true, true},
};

class OverwriteAnswers : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(OverwriteAnswers, DecideEachExistingFile) {
    const OverwriteCase &c = GetParam();
    std::vector<ExistingFile> existing = {{L"a0.bin", "old a"}};
    if (c.bothExist) {
        existing.push_back({L"b99.bin", "old b"});
    }
    ExtractionRun run = Extract(L"progress", c.script, c.silent, existing);
    EXPECT_EQ(run.result, c.result);
    // The cancel flag must be set exactly when the run reports 2, and stay clear after a run that
    // merely skipped files.
    EXPECT_EQ(extractionState.cancelRequested.load(), c.result == 2);
    EXPECT_EQ(OverwriteResults(), c.results);
    EXPECT_EQ(extractedFileCount, c.count);
    EXPECT_EQ(BytesOrMissing(run.destination + L"a0.bin") != "old a", c.aReplaced);
    std::string b = BytesOrMissing(run.destination + L"b99.bin");
    // Three outcomes are possible here: the old bytes, no file at all, or the archive's bytes.
    // Only the last counts as replaced, so a missing file has to be ruled out as well.
    EXPECT_EQ(b != "old b" && b != "<missing>", c.bReplaced);
    if (c.result == 0) {
        // Both entries report a position even when they are skipped, hence 2. A cancelled run ends
        // early and is left out of this check.
        EXPECT_EQ(LoggedPositions().size(), c.silent ? 0u : 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Overwrite, OverwriteAnswers, ::testing::ValuesIn(kOverwriteCases),
                         [](const ::testing::TestParamInfo<OverwriteCase> &info) {
                             // The name becomes part of the test's name, so the names in the table
                             // must be unique and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(OverwriteMode, LastsForTheProcess) {
    Extract(L"progress", L"dlgoverwrite check:12=1 11", false, {{L"a0.bin", "old a"}});
    // The ticked "skip" answer outlives the run that asked for it.
    EXPECT_EQ(overwriteMode, kModeSkip);
    // A second run in the same process asks nothing and skips.
    std::wstring destination = ScratchFolder(L"extract-again");
    WriteFileBytes(destination + L"b99.bin", "old b");
    StartRuntimeDouble(L"");
    std::wstring target = destination.substr(0, destination.size() - 1);
    // Calls ExtractArchive directly, because Extract would set the mode back to kModeAsk and hide
    // what is being tested.
    EXPECT_EQ(ExtractArchive(PackagePath(L"progress").c_str(), target.c_str(), &kPayloadOffset,
                             true, ProgressPageProc, DecideOverwrite),
              0);
    EXPECT_EQ(BytesOrMissing(destination + L"b99.bin"), "old b");
    EXPECT_EQ(OverwriteResults(), L"");
    // Leaves the mode as other tests expect it, whatever order they run in.
    overwriteMode = kModeAsk;
}

// The date and time as the user's locale writes them.
std::wstring LocalStamp(const FILETIME &universal) {
    SYSTEMTIME system, local;
    FileTimeToSystemTime(&universal, &system);
    // The null zone means the current one, with the daylight saving rule that applies on the given
    // date and not today's.
    SystemTimeToTzSpecificLocalTime(nullptr, &system, &local);
    wchar_t date[64] = L"", time[64] = L"";
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 64);
    GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, time, 64);
    return std::wstring(date) + L" " + time;
}

// A number written with "," between its thousands, in the user's locale.
std::wstring Grouped(const wchar_t *number) {
    // The comma stays in place if the locale cannot be read.
    wchar_t separator[8] = L",";
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8);
    std::wstring out;
    for (const wchar_t *c = number; *c; ++c) {
        out += *c == L',' ? std::wstring(separator) : std::wstring(1, *c);
    }
    return out;
}

FILETIME WriteTimeOf(const std::wstring &path) {
    // Zeroed first, so a path that cannot be read gives a time of zero instead of leftover memory.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

TEST(OverwriteDialog, DescribesBothFilesLiterally) {
    // The names contain "%" and "%d", which would be damaged if a label were expanded as a
    // variable reference or used as a format string. The contents differ in length, 3 and 5 bytes,
    // so the labels cannot be confused.
    std::vector<ExistingFile> existing = {{L"fw\\beta\\100%.bin", "old"},
                                          {L"fw\\beta\\%d.bin", "older"}};
    std::wstring reference = PayloadDir() + L"solid.ref\\fw\\beta\\";
    ExtractionRun run = Extract(L"solid", L"dlgoverwrite log 10\ndlgoverwrite 10", false, existing);
    ASSERT_EQ(run.result, 0);
    std::vector<std::wstring> labels = RuntimeDoubleLogLines(L"label ");
    // Three labels for each of the two questions: 6 describes the existing file, 7 gives its
    // location, 9 describes the new file.
    ASSERT_EQ(labels.size(), 6u);
    // Stored order: %d.bin before 100%.bin. The existing files were replaced
    // since, so their times are taken before the run from the fixture's twin.
    EXPECT_EQ(labels[0].substr(0, 25), L"label 6 %d.bin (5 bytes),");
    EXPECT_EQ(labels[1], L"label 7 Location: " + run.destination + L"fw\\beta\\%d.bin");
    EXPECT_EQ(labels[2], L"label 9 %d.bin (6 bytes), modified: " +
                             LocalStamp(WriteTimeOf(reference + L"%d.bin")));
    EXPECT_EQ(labels[3].substr(0, 27), L"label 6 100%.bin (3 bytes),");
    EXPECT_EQ(labels[5], L"label 9 100%.bin (10 bytes), modified: " +
                             LocalStamp(WriteTimeOf(reference + L"100%.bin")));
    // The location is stored as a reference and the path only in CURFILE, so the path's own "%" is
    // not taken for the start of a variable. CURFILE holds the file asked about last.
    EXPECT_EQ(LastSetVar(L"QKDLGOVERFILE2"), L"#Location %CURFILE%");
    EXPECT_EQ(LastSetVar(L"CURFILE"), run.destination + L"fw\\beta\\100%.bin");
}

// The new file's line in a user locale: sizes grouped and dates ordered as
// that locale writes them (CTest runs this in English and in German).
TEST(OverwriteDialog, SizeAndDateFollowTheUsersLocale) {
    const struct {
        LANGID language;
        const wchar_t *size;
        bool monthFirst;
    } locales[] = {{0x0409, L"(4,294,967,296 bytes)", true},
                   {0x0407, L"(4.294.967.296 bytes)", false}};
    const auto *locale = std::find_if(std::begin(locales), std::end(locales), [](const auto &l) {
        // A language identifier equals the locale identifier when the locale uses the default sort
        // order, whose upper bits are zero.
        return l.language == GetUserDefaultLCID();
    });
    if (locale == std::end(locales)) {
        GTEST_SKIP() << "a locale this test has no figures for";
    }
    std::wstring folder = ScratchFolder(L"locale");
    std::wstring file = folder + L"a.bin";
    WriteFileBytes(file, "x");
    // 2024-07-04 12:00 UTC: the 4th of July in every time zone of the world
    // but the farthest east and west.
    SYSTEMTIME noon = {2024, 7, 4, 4, 12, 0, 0, 0};
    FILETIME stamp;
    SystemTimeToFileTime(&noon, &stamp);
    uint32_t high = stamp.dwHighDateTime, low = stamp.dwLowDateTime;
    StartRuntimeDouble(L"");
    // The size is passed as low and high halves: 0 and 1 make 1 * 2^32 = 4,294,967,296 bytes,
    // which also proves that the high half is used.
    DescribeOverwriteFiles(file.c_str(), 0, 1, &high, &low);
    const std::wstring line = LastSetVar(L"QKDLGOVERFILE3");
    EXPECT_NE(line.find(locale->size), std::wstring::npos) << line;
    const size_t date = line.find(L"modified: ");
    ASSERT_NE(date, std::wstring::npos) << line;
    // Finds the first 4 and the first 7 of the date. In both locales the year comes last, so its
    // own 4 is not met first: "7/4/2024" has the month in front, "04.07.2024" the day.
    const size_t day = line.find(L'4', date), month = line.find(L'7', date);
    EXPECT_EQ(month < day, locale->monthFirst) << line;
    EXPECT_NE(line.find(L"2024", date), std::wstring::npos) << line;
}

TEST(OverwriteDialog, DescriptionFields) {
    std::wstring folder = ScratchFolder(L"describe");
    std::wstring file = folder + L"a.bin";
    WriteFileBytes(file, std::string(512, 'x'));
    FILETIME stamp = WriteTimeOf(file);
    // The existing file's own time is passed as the new file's, so both descriptions must end in
    // the same stamp.
    uint32_t high = stamp.dwHighDateTime, low = stamp.dwLowDateTime;

    StartRuntimeDouble(L"");
    DescribeOverwriteFiles(file.c_str(), 0, 1, &high, &low);
    EXPECT_EQ(LastSetVar(L"CURFILENAME"), L"a.bin");
    EXPECT_EQ(LastSetVar(L"QKDLGOVERFILE1"), L"a.bin (512 bytes), modified: " + LocalStamp(stamp));
    EXPECT_EQ(LastSetVar(L"QKDLGOVERFILE3"),
              L"a.bin (" + Grouped(L"4,294,967,296") + L" bytes), modified: " + LocalStamp(stamp));
}

TEST(OverwriteDialog, FileNamePart) {
    struct Case {
        const wchar_t *path;
        const wchar_t *name;
    };
    // The last backslash decides where the name starts, and a slash behind it stays in the name,
    // as in "y/b.bin". A slash or a drive colon separates only in paths without a backslash.
    const Case cases[] = {{L"C:\\Out\\fw\\a.bin", L"a.bin"},
                          {L"dir/x/a.bin", L"a.bin"},
                          {L"C:a.bin", L"a.bin"},
                          {L"plain.bin", L"plain.bin"},
                          {L"C:\\Out/x\\y/b.bin", L"y/b.bin"}};
    for (const Case &c : cases) {
        StartRuntimeDouble(L"");
        uint32_t zero = 0;
        DescribeOverwriteFiles(c.path, 0, 0, &zero, &zero);
        EXPECT_EQ(LastSetVar(L"CURFILENAME"), c.name) << c.path;
    }
}

TEST(OverwriteDialog, FolderTargets) {
    std::wstring folder = ScratchFolder(L"describe-folders");
    std::wstring plain = folder + L"plain";
    std::wstring readOnly = folder + L"readonly";
    CreateDirectoryW(plain.c_str(), nullptr);
    CreateDirectoryW(readOnly.c_str(), nullptr);
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    uint32_t zero = 0;

    StartRuntimeDouble(L"");
    // For an ordinary folder only the name is set; both description variables stay untouched.
    DescribeOverwriteFiles(plain.c_str(), 7, 0, &zero, &zero);
    EXPECT_EQ(LastSetVar(L"CURFILENAME"), L"plain");
    EXPECT_EQ(LastSetVar(L"QKDLGOVERFILE1"), L"<unset>");
    EXPECT_EQ(LastSetVar(L"QKDLGOVERFILE3"), L"<unset>");

    // Not every file system keeps this attribute on a folder, and without it the rest of the test
    // would describe an ordinary folder again.
    if (GetFileAttributesW(readOnly.c_str()) !=
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
        GTEST_SKIP() << "this file system keeps no read-only folders";
    }
    StartRuntimeDouble(L"");
    DescribeOverwriteFiles(readOnly.c_str(), 7, 0, &zero, &zero);
    EXPECT_EQ(LastSetVar(L"QKDLGOVERFILE1").substr(0, 20), L"readonly (0 bytes), ");
    // A read-only folder can refuse deletion, so the attribute is cleared for a later clean-up.
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(OverwriteDialog, LongDescriptionIsCutToFit) {
    std::wstring folder = ScratchFolder(L"describe-long");
    std::wstring file = folder + L"a.bin";
    WriteFileBytes(file, "x");
    uint32_t zero = 0;
    // Pinning keeps the long name in the variable although DescribeOverwriteFiles sets it to
    // "a.bin".
    StartRuntimeDouble(L"pin CURFILENAME=" + std::wstring(900, L'n'));
    DescribeOverwriteFiles(file.c_str(), 0, 0, &zero, &zero);
    // The double's expansion holds the pinned 900-character name.
    std::wstring description = LastSetVar(L"QKDLGOVERFILE1");
    EXPECT_EQ(description.size(), 781u);
    // The name alone fills the available room, so the size and time behind it are cut off
    // completely.
    EXPECT_EQ(description, std::wstring(781, L'n'));
}

TEST(ExtractionTables, ProgressPercentRoundsHalvesUp) {
    struct Case {
        uint64_t done, total;
        int percent;
    };
    // A total of 0 gives 0 instead of a division by zero. 1/200 is 0.5 and becomes 1, 199/200 is
    // 99.5 and becomes 100, while 1/300 stays 0. The last case exceeds 32 bits.
    const Case cases[] = {{0, 0, 0},       {5, 0, 0},   {1, 200, 1},
                          {199, 200, 100}, {1, 101, 1}, {1, 300, 0},
                          {3, 200, 2},     {0, 7, 0},   {7, 7, 100},
                          {1, 3, 33},      {2, 3, 67},  {0x100000000ull, 0x200000000ull, 50}};
    for (const Case &c : cases) {
        EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
    }
}

TEST(ExtractionTables, ErrorTextByNumber) {
    struct Case {
        int code;
        const wchar_t *text;
    };
    // Codes without a text of their own, 0 among them, share "Unknown error", so the caller never
    // gets a null text.
    const Case cases[] = {{2, L"Memory error while decompressing archive"},
                          {3, L"CRC error: corrupted archive"},
                          {4, L"Archive format not supported"},
                          {6, L"Unexpected end of file"},
                          {11, L"Error while unpacking archive"},
                          {16, L"Unexpected error in archive"},
                          {17, L"Invalid or corrupted archive"},
                          {1, L"Unknown error"},
                          {5, L"Unknown error"},
                          {9, L"Unknown error"},
                          {15, L"Unknown error"},
                          {18, L"Unknown error"},
                          {0, L"Unknown error"},
                          {112, L"Unknown error"}};
    for (const Case &c : cases) {
        EXPECT_STREQ(ExtractionErrorText(c.code), c.text) << c.code;
    }
}

TEST(ConfirmCancel, AnswersYesWhileNoProgressPageIsOpen) {
    // Set explicitly because earlier extractions in this process use the same state. With no page
    // open, ConfirmCancel must answer without showing a box, which would halt this test program.
    extractionState.progressBox = nullptr;
    EXPECT_TRUE(ConfirmCancel(nullptr));
}

}  // namespace
