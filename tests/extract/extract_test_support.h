// The payload fixtures as the extraction tests read them.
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

std::wstring PayloadDir();
std::wstring PackagePath(const std::wstring &fixture);
std::vector<FixtureEntry> FixtureEntries(const std::wstring &fixture);

// The files of the fixture's `7zz x` tree and of `folder` hold the same bytes,
// write times and attributes; returns what differs ("" when nothing).
std::wstring CompareWithReference(const std::wstring &fixture, const std::wstring &folder);

bool FileExists(const std::wstring &path);
std::string FileBytes(const std::wstring &path);
void WriteBytes(const std::wstring &path, const std::string &bytes);
