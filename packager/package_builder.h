// pack: stub image, PackageHeader, payload archive, runtime archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packager/input_tree.h"

namespace qkpack {

struct PackOptions {
    std::string stub;
    std::string payload;  // a folder, or a ready .7z archive
    std::string runtime;  // a folder, or a ready .7z archive
    std::string output;
    std::string solidGroups;  // optional file, see ReadSolidGroups
#ifdef _WIN32
    std::string sevenZip = "7z";  // the command-line program of 7-Zip for Windows
#else
    std::string sevenZip = "7zz";
#endif
    // Instead of the `payload` folder and the `solidGroups` file: the files
    // already collected, and their groups.
    std::optional<std::vector<InputFile>> payloadFiles;
    std::vector<std::vector<std::string>> payloadGroups;
    std::vector<std::string> payloadMethod;  // 7zz -m switches; empty: LZMA2 with 24 MiB
    std::optional<int64_t> sourceDateEpoch;
};

struct PackResult {
    uint32_t imageEnd = 0;
    uint64_t payloadLength = 0;
    uint64_t runtimeLength = 0;
    uint64_t packageEnd = 0;
    std::vector<std::string> notes;
};

// Throws PackError when the inputs are refused or the result does not
// verify; the output file is then left untouched.
PackResult Pack(const PackOptions &options);

// The archives alone, as Pack makes them from folders.
std::vector<uint8_t> BuildPayloadArchive(const std::string &sevenZip,
                                         const std::vector<InputFile> &files,
                                         const std::vector<std::vector<std::string>> &groups,
                                         const std::vector<std::string> &method,
                                         const std::string &scratch);
std::vector<uint8_t> BuildRuntimeArchive(const std::string &sevenZip,
                                         const std::vector<InputFile> &files,
                                         const std::string &scratch);

}  // namespace qkpack
