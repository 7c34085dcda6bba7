/*
 * Finds the payload fixtures by name and checks an extracted folder against a reference tree. A
 * fixture is a package, a tab-separated entry list and a folder of reference files, side by side
 * under one folder. The comparison walks the entry list, so files that the list does not name go
 * unnoticed.
 */
#include "tests/support/payload_fixtures.h"

#include "tests/support/environment.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_text.h"

std::wstring PayloadDir() {
    return EnvironmentFolder(L"PAYLOAD_DIR");
}

std::wstring PackagePath(const std::wstring &fixture) {
    return PayloadDir() + fixture + L".pkg";
}

// A line holds kind, size and name: "file", 12 and "a/b.txt" between tabs give directory false,
// size 12 and that name. Any kind other than "dir" counts as a file.
std::vector<FixtureEntry> FixtureEntries(const std::wstring &fixture) {
    std::wstring text = ReadUtf8File(PayloadDir() + fixture + L".entries");
    std::vector<FixtureEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) {
            // A last line without a line feed still counts; start then moves past the end and the
            // loop stops.
            end = text.size();
        }
        std::wstring line = text.substr(start, end - start);
        size_t tab1 = line.find(L'\t');
        size_t tab2 = line.find(L'\t', tab1 + 1);
        // Without a first tab, tab1 + 1 wraps to 0 and the second search finds nothing either, so
        // blank lines are skipped.
        if (tab1 != std::wstring::npos && tab2 != std::wstring::npos) {
            entries.push_back(FixtureEntry{line.substr(0, tab1) == L"dir",
                                           _wcstoui64(line.c_str() + tab1 + 1, nullptr, 10),
                                           line.substr(tab2 + 1)});
        }
        start = end + 1;
    }
    return entries;
}

bool FileExists(const std::wstring &path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string BytesOrMissing(const std::wstring &path) {
    std::string bytes;
    return ReadFileBytes(path, &bytes) ? bytes : "<missing>";
}

// The folder must end in a backslash, because entry names are appended to it directly.
std::wstring CompareWithReference(const std::wstring &fixture, const std::wstring &folder) {
    std::wstring reference = PayloadDir() + fixture + L".ref\\";
    std::wstring differences;
    for (const FixtureEntry &entry : FixtureEntries(fixture)) {
        if (entry.directory) {
            continue;
        }
        std::wstring name = entry.name;
        for (wchar_t &c : name) {
            if (c == L'/') {
                c = L'\\';
            }
        }
        std::wstring expectedPath = reference + name;
        std::wstring actualPath = folder + name;
        WIN32_FILE_ATTRIBUTE_DATA expected = {}, actual = {};
        if (!GetFileAttributesExW(actualPath.c_str(), GetFileExInfoStandard, &actual)) {
            differences += L"missing " + name + L"\n";
            continue;
        }
        // If the reference file cannot be queried, its zeroed times and attributes remain and show
        // up as differences.
        GetFileAttributesExW(expectedPath.c_str(), GetFileExInfoStandard, &expected);
        if (BytesOrMissing(expectedPath) != BytesOrMissing(actualPath)) {
            differences += L"bytes of " + name + L"\n";
        }
        if (CompareFileTime(&expected.ftLastWriteTime, &actual.ftLastWriteTime) != 0) {
            differences += L"write time of " + name + L"\n";
        }
        if (expected.dwFileAttributes != actual.dwFileAttributes) {
            differences += L"attributes of " + name + L": " +
                           std::to_wstring(expected.dwFileAttributes) + L" expected, " +
                           std::to_wstring(actual.dwFileAttributes) + L"\n";
        }
    }
    return differences;
}
