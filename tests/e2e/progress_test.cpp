// The progress page of a real run, read off the window by the UI driver:
// the tool's stub and runtime library extract one large image between two
// smaller files, and the bar moves while that image is written.
//   e2e_progress_tests FOLDER [gtest options]
// FOLDER comes from make_progress_package.py (progress.exe, entries.tsv);
// the run extracts into it and removes what it extracted.
#include <windows.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "gtest/gtest.h"
#include "private_temp_run.h"
#include "ui_driver.h"

namespace {
namespace fs = std::filesystem;

std::wstring folder;

const wchar_t kWelcome[] = L"Welcome to Setup";
const wchar_t kReadme[] = L"Readme Information";
const wchar_t kFolder[] = L"Destination Folder for Files";
const wchar_t kProgress[] = L"Extracting Files";
const wchar_t kFinal[] = L"Completing Setup";
const wchar_t kLargeEntry[] = L"image.bin";

constexpr int kNext = 1;
constexpr int kFolderEdit = 20;

struct Entry {
    std::wstring name;
    uint64_t size;
};

std::vector<Entry> Entries() {
    std::vector<Entry> entries;
    std::ifstream file(fs::path(folder) / "entries.tsv");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string name;
        Entry entry;
        std::getline(fields, name, '\t');
        fields >> entry.size;
        entries.push_back({Widen(name), entry.size});
    }
    return entries;
}

// The share of the payload written before the large entry and once it is
// written, in per cent of the bar.
struct Span {
    double start;
    double end;
};

Span LargeEntrySpan(const std::vector<Entry> &entries) {
    uint64_t total = 0;
    for (const Entry &e : entries) {
        total += e.size;
    }
    uint64_t before = 0;
    for (const Entry &e : entries) {
        if (e.name == kLargeEntry) {
            return {100.0 * before / total, 100.0 * (before + e.size) / total};
        }
        before += e.size;
    }
    return {0, 0};
}

bool HasLine(const std::wstring &texts, const std::wstring &line) {
    std::wistringstream lines(texts);
    std::wstring each;
    while (std::getline(lines, each)) {
        if (each == line) {
            return true;
        }
    }
    return false;
}

void RemoveQuietly(const fs::path &path) {
    std::error_code error;
    fs::remove_all(path, error);
}

// While the status line names the large file, the bar stands between the
// places of the files around it and moves on inside it: at least two
// positions that neither rounding of a file's boundary gives. Over the
// whole page it never goes back and stays within its range.
TEST(Progress, BarMovesWhileOneLargeFileIsWritten) {
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 3u) << "entries.tsv in " << Narrow(folder);
    const Span span = LargeEntrySpan(entries);
    ASSERT_LT(span.start, span.end);
    const fs::path destination = fs::path(folder) / L"out";
    const fs::path temp = fs::path(folder) / L"temp";
    RemoveQuietly(destination);
    RemoveQuietly(temp);

    UiScript script;
    script.Step().WaitText(kWelcome).Timeout(60000).Click(kNext);
    script.Step().WaitText(kReadme).Click(kNext);
    script.Step().WaitText(kFolder).SetText(kFolderEdit, destination.wstring()).Click(kNext);
    script.Step().WaitText(kProgress).Watch();
    script.Step().WaitText(kFinal).Click(kNext);
    script.ExpectNoMoreWindows();
    UiRunOptions options;
    options.timeoutMs = 300000;
    const UiRunResult r = RunWithPrivateTemp((fs::path(folder) / L"progress.exe").wstring(), {},
                                             script, temp.wstring(), options);
    ASSERT_TRUE(r.Ok()) << r.Summary();
    EXPECT_EQ(r.exitCode, 0u);

    const UiWindowRecord *page = nullptr;
    for (const UiWindowRecord &window : r.windows) {
        if (window.AllTexts().find(kProgress) != std::wstring::npos) {
            page = &window;
        }
    }
    ASSERT_NE(page, nullptr) << r.Summary();
    const std::wstring status = std::wstring(L"Extracting ") + kLargeEntry + L"...";
    std::set<int> inside;
    std::string seen;  // the positions read, those while the large file was named marked *
    int previous = -1;
    for (const UiWatchSample &s : page->samples) {
        const bool naming = HasLine(s.texts, status);
        seen += " " + std::to_string(s.position) + (naming ? "*" : "");
        ASSERT_TRUE(s.hasProgressBar);
        EXPECT_LT(s.low, s.high);
        EXPECT_GE(s.position, s.low);
        EXPECT_LE(s.position, s.high);
        EXPECT_GE(s.position, previous) << "the bar went back";
        previous = s.position;
        if (!naming) {
            continue;
        }
        const double scale = (s.high - s.low) / 100.0;
        const double start = s.low + span.start * scale;
        const double end = s.low + span.end * scale;
        EXPECT_GE(s.position, std::floor(start));
        EXPECT_LE(s.position, std::ceil(end));
        if (s.position > std::ceil(start) && s.position < std::floor(end)) {
            inside.insert(s.position);
        }
    }
    EXPECT_GE(inside.size(), 2u) << "positions read:" << seen;

    for (const Entry &e : entries) {
        std::error_code error;
        EXPECT_EQ(fs::file_size(destination / e.name, error), e.size) << Narrow(e.name);
    }
    RemoveQuietly(destination);
    RemoveQuietly(temp);
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fwprintf(stderr, L"usage: e2e_progress_tests FOLDER\n");
        return 2;
    }
    folder = argv[1];
    return RUN_ALL_TESTS();
}
