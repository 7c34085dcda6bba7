// Reads a package the way the start-up program does (the shared layout and
// archive reader code) and collects what inspect shows and verify judges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packager/pe_image.h"

namespace qkpack {

struct EntryInfo {
    std::string name;
    size_t nameUnits = 0;  // UTF-16 units with the NUL, as the program counts them
    bool isFolder = false;
    uint64_t size = 0;
    int64_t block = -1;  // -1: the entry has no data
    bool hasAttributes = false;
    uint32_t attributes = 0;
    bool hasWriteTime = false;
    uint64_t writeTime = 0;  // Windows file time
    bool hasCrc = false;
    uint32_t crc = 0;
    int extractResult = -1;  // SRes of the check, -1 when not extracted
};

struct BlockInfo {
    std::string coders;
    std::string problem;
    uint64_t packedSize = 0;
    uint64_t unpackedSize = 0;
    bool streams = false;  // decoded in pieces through its dictionary
    // What the program allocates to decode it: the dictionary, probabilities
    // and converter buffer of a streaming block, else the whole block plus
    // the coders' own buffers.
    uint64_t decodeMemory = 0;
    uint32_t entries = 0;
};

struct ArchiveInfo {
    bool found = false;
    uint64_t offset = 0;
    uint64_t length = 0;  // 32 + next-header offset + next-header size
    uint8_t version[2] = {0, 0};
    std::string header;   // "plain", "packed (LZMA:4k)"
    int openResult = -1;  // SRes of opening the database
    std::vector<BlockInfo> blocks;
    std::vector<EntryInfo> entries;
};

struct PackageInfo {
    uint64_t fileSize = 0;
    bool imageValid = false;
    uint32_t imageEnd = 0;
    PeFields pe;
    bool headerRead = false;
    uint8_t magic[2] = {0, 0};
    uint64_t payloadLength = 0;
    uint64_t packageEnd = 0;
    ArchiveInfo payload;
    ArchiveInfo runtime;
    uint64_t paddingBytes = 0;  // between packageEnd and the signature block or file end
    std::vector<std::string> problems;
    // What the program handles, but a packager should know: they never
    // change verify's verdict.
    std::vector<std::string> warnings;
};

// The most a 32-bit program can count on allocating in one piece beside its
// code and the system's DLLs.
constexpr uint64_t kProgramMemoryLimit = uint64_t{3} << 29;  // 1.5 GiB

// The program's need to extract the package: the block that takes the most,
// plus the look-ahead buffer. No block: none, and *label stays null.
struct MemoryNeed {
    const char *label = nullptr;  // "payload" or "runtime"
    size_t block = 0;
    const BlockInfo *info = nullptr;
    uint64_t bytes = 0;
};
MemoryNeed ProgramMemoryNeed(const PackageInfo &info);

// Adds the problem of a need above kProgramMemoryLimit: names the block and
// what to do about it.
void CheckMemoryNeed(PackageInfo *info);

// Reads layout and entries. With `checkData` every entry is extracted
// through the reader into memory, which checks every CRC.
PackageInfo ReadPackage(const std::string &path, bool checkData);

// The runtime archive's files that the start-up program and the runtime
// library open by name.
extern const std::vector<std::string> kRequiredRuntimeFiles;

}  // namespace qkpack
