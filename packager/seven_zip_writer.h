// Assembles 7z archives from blocks that 7zz compressed, with a header of
// our own: the stored order, names, times and attribute words are then ours
// and not the compressor's, so the same inputs give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qkpack {

// One block (7z folder) as a compressor produced it.
struct CompressedBlock {
    std::vector<uint8_t> folderRecord;  // coders, bonds and packed streams, as serialised
    std::vector<uint64_t> packSizes;
    std::vector<uint64_t> coderUnpackSizes;
    std::vector<uint8_t> packedData;  // the packed streams one after the other
    // The block's entries in the order of their bytes inside it.
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
    std::vector<uint32_t> crcs;
};

// What the header says of one entry besides its data.
struct EntryRecord {
    std::string name;     // UTF-8, folder levels separated by "/"
    uint64_t fileTime;    // Windows file time: write, creation and access time
    uint32_t attributes;  // Windows attribute word
};

// Every entry of `entries` must be named by exactly one block or be an
// empty file (size 0, in no block). The stored order is: empty files in the
// order given, then the blocks' entries block by block.
struct ArchiveContent {
    std::vector<EntryRecord> entries;
    std::vector<std::string> emptyFiles;
    std::vector<CompressedBlock> blocks;
};

// The serialised header (kHeader ... kEnd) of an archive whose packed
// streams begin right behind the signature header.
std::vector<uint8_t> BuildPlainHeader(const ArchiveContent &content);

// The whole archive with a plain header.
std::vector<uint8_t> AssembleArchive(const ArchiveContent &content);

// The whole archive whose header is itself packed as `headerBlock` (one
// block holding the plain header's bytes).
std::vector<uint8_t> AssembleArchiveWithPackedHeader(const ArchiveContent &content,
                                                     const CompressedBlock &headerBlock,
                                                     uint32_t headerCrc);

// The 7z variable-length number encoding.
void AppendNumber(std::vector<uint8_t> &out, uint64_t value);

}  // namespace qkpack
