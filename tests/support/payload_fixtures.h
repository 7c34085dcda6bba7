// The payload fixtures (made by tests/extract/make_payloads.py into the
// folder PAYLOAD_DIR names) as the extraction and wizard tests read them.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

struct FixtureEntry {
    bool directory;
    uint64_t size;
    std::wstring name;  // as stored, "/" between folder levels
};

// The fixture folder, with a trailing backslash.
std::wstring PayloadDir();
std::wstring PackagePath(const std::wstring &fixture);
std::vector<FixtureEntry> FixtureEntries(const std::wstring &fixture);

// The files of the fixture's `7zz x` tree and of `folder` hold the same bytes,
// write times and attributes; returns what differs ("" when nothing).
std::wstring CompareWithReference(const std::wstring &fixture, const std::wstring &folder);

bool FileExists(const std::wstring &path);
// The file's bytes, or "<missing>" when it cannot be read.
std::string BytesOrMissing(const std::wstring &path);
