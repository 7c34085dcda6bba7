// The files a package is made of, as found below a folder: names with "/",
// write times clamped to SOURCE_DATE_EPOCH, Windows attribute words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packager/pack_error.h"

namespace qkpack {

struct InputFile {
    std::string name;  // relative, "/"-separated, UTF-8
    std::string path;  // on this machine
    uint64_t size = 0;
    uint64_t fileTime = 0;      // Windows file time
    uint32_t attributes = 0;    // archive bit, read-only when the owner may not write
    bool isExecutable = false;  // a PE image (a block of its own in the runtime archive)
};

constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeArchive = 0x20;

uint64_t UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds);

// Every regular file below `root`, sorted by name. Throws PackError for
// anything that is not a regular file or folder, and for names the
// start-up program would not write safely. Empty folders are listed in
// `notes`: an archive of files only cannot carry them.
std::vector<InputFile> CollectFiles(const std::string &root, std::optional<int64_t> sourceDateEpoch,
                                    std::vector<std::string> *notes);

// Solid groups: one entry name a line, groups separated by blank lines,
// "#" starts a comment line.
std::vector<std::vector<std::string>> ReadSolidGroups(const std::string &path);

}  // namespace qkpack
