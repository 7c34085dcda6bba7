// File names at the packager's edges. Inside, every path is a UTF-8
// std::string; the system gets it in its own form (UTF-16 on Windows).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "7zFile.h"

namespace qkpack {

inline std::filesystem::path FilePath(const std::string &utf8) {
    return std::filesystem::u8path(utf8);
}

inline std::string PathText(const std::filesystem::path &path) {
    return path.u8string();
}

// True when `program` names its folder too, rather than a name found in PATH.
bool NamesFolder(const std::string &program);

struct FileFacts {
    enum Kind { kFolder, kRegular, kOther } kind = kOther;  // a link is kOther
    uint64_t size = 0;
    int64_t seconds = 0;  // last write, Unix time
    uint32_t nanoseconds = 0;
    bool readOnly = false;  // the owner may not write
};

// The file itself, not what a link points to. False when it cannot be read.
bool ReadFileFacts(const std::string &path, FileFacts *facts);

// The LZMA SDK's file opened for reading by its UTF-8 name (WRes).
WRes OpenSdkFile(CSzFile *file, const std::string &path);

// The calendar fields of a Unix time in UTC; false when out of range.
bool SplitUtcTime(int64_t seconds, std::tm *parts);

// The running program's own file, for the files installed beside it;
// empty when the system does not say.
std::string ProgramFile();

// Tells apart files that several running packagers write beside each other.
unsigned long ProcessNumber();

}  // namespace qkpack
