/*
 * Writes a 7z archive around blocks that are already compressed. Both assembly functions put out a
 * fixed-size signature header, the blocks' packed data and then a header that describes them; that
 * last part is built first, because the signature header carries its size and CRC.
 * BuildPlainHeader lists streams and files in one stored order, which names, sizes, CRCs, times
 * and attributes have to share. AssembleArchiveWithPackedHeader instead takes a header that was
 * compressed as a block, and adds a short record telling how to unpack it.
 */
#include "packager/seven_zip_writer.h"

#include <map>
#include <stdexcept>

#include "format/package_layout.h"
#include "packager/crc32.h"
#include "packager/pack_error.h"
#include "packager/text_utf.h"

namespace qkpack {
namespace {

// The values are written to the archive as they stand, so they must not be renumbered. kEnd closes
// the nested structures, and leaving one out makes a reader misread what follows.
enum PropertyId : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kName = 0x11,
    kCTime = 0x12,
    kATime = 0x13,
    kMTime = 0x14,
    kWinAttributes = 0x15,
    kEncodedHeader = 0x17,
};

// Signature 6, version 2, start header CRC 4 and start header 20 bytes, the fields that
// SignatureHeader writes.
constexpr size_t kSignatureHeaderSize = 32;

void AppendUInt32(std::vector<uint8_t> &out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void AppendUInt64(std::vector<uint8_t> &out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void AppendBytes(std::vector<uint8_t> &out, const std::vector<uint8_t> &bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Most significant bit first, as the format numbers its bit fields.
std::vector<uint8_t> BitField(const std::vector<bool> &bits) {
    // Rounded up to whole bytes with zero bits behind: nine flags take two bytes, and flag 8 sets
    // 0x80 in the second.
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) {
            out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
    }
    return out;
}

void AppendProperty(std::vector<uint8_t> &out, uint8_t id, const std::vector<uint8_t> &data) {
    out.push_back(id);
    AppendNumber(out, data.size());
    AppendBytes(out, data);
}

// PackInfo and UnpackInfo for `blocks`, with their packed streams starting
// at `packPosition` behind the signature header.
void AppendStreams(std::vector<uint8_t> &out, const std::vector<const CompressedBlock *> &blocks,
                   uint64_t packPosition, const std::vector<uint32_t> *blockCrcs) {
    // A block may have several packed streams, so streams are counted here and not blocks. The
    // format stores sizes only: with sizes 100 and 40, the second stream starts at packPosition +
    // 100, so packSizes must follow the order of packedData.
    size_t packStreams = 0;
    for (const CompressedBlock *block : blocks) {
        packStreams += block->packSizes.size();
    }
    out.push_back(kPackInfo);
    AppendNumber(out, packPosition);
    AppendNumber(out, packStreams);
    out.push_back(kSize);
    for (const CompressedBlock *block : blocks) {
        for (uint64_t size : block->packSizes) {
            AppendNumber(out, size);
        }
    }
    out.push_back(kEnd);

    out.push_back(kUnpackInfo);
    out.push_back(kFolder);
    AppendNumber(out, blocks.size());
    out.push_back(0);  // not external
    for (const CompressedBlock *block : blocks) {
        AppendBytes(out, block->folderRecord);
    }
    // A reader learns from the folder records above how many sizes to expect, so the two must
    // agree.
    out.push_back(kCodersUnpackSize);
    for (const CompressedBlock *block : blocks) {
        for (uint64_t size : block->coderUnpackSizes) {
            AppendNumber(out, size);
        }
    }
    // Null for the main streams, whose CRCs are given per file in SubStreamsInfo. The packed
    // header is one stream and gets its CRC here.
    if (blockCrcs != nullptr) {
        out.push_back(kCrc);
        out.push_back(1);  // all defined
        for (uint32_t crc : *blockCrcs) {
            AppendUInt32(out, crc);
        }
    }
    out.push_back(kEnd);
}

std::vector<uint8_t> SignatureHeader(uint64_t nextHeaderOffset,
                                     const std::vector<uint8_t> &nextHeader) {
    // The three start fields are built apart because their CRC stands in front of them. An empty
    // header gets size 0 and CRC 0.
    std::vector<uint8_t> start;
    AppendUInt64(start, nextHeaderOffset);
    AppendUInt64(start, nextHeader.size());
    AppendUInt32(start, nextHeader.empty() ? 0 : Crc32(nextHeader.data(), nextHeader.size()));
    std::vector<uint8_t> out(kSevenZipSignature, kSevenZipSignature + sizeof kSevenZipSignature);
    out.push_back(0);  // format version 0.4
    out.push_back(4);
    AppendUInt32(out, Crc32(start.data(), start.size()));
    AppendBytes(out, start);
    return out;
}

uint64_t PackedBytes(const ArchiveContent &content) {
    uint64_t total = 0;
    for (const CompressedBlock &block : content.blocks) {
        total += block.packedData.size();
    }
    return total;
}

}  // namespace

void AppendNumber(std::vector<uint8_t> &out, uint64_t value) {
    uint8_t first = 0;
    uint8_t mask = 0x80;
    int extra = 0;
    // Each leading one bit of the first byte announces one more byte, and the bits left over take
    // the value's top part. 0x1234 needs one: 0x80 | 0x12 = 0x92, then 0x34. From 2^56 on, the
    // first byte is 0xFF and eight bytes follow.
    for (; extra < 8; ++extra) {
        if (value < (uint64_t{1} << (7 * (extra + 1)))) {
            first |= static_cast<uint8_t>(value >> (8 * extra));
            break;
        }
        first |= mask;
        mask >>= 1;
    }
    out.push_back(first);
    for (int i = 0; i < extra; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

std::vector<uint8_t> BuildPlainHeader(const ArchiveContent &content) {
    std::map<std::string, const EntryRecord *> byName;
    for (const EntryRecord &entry : content.entries) {
        byName[entry.name] = &entry;
    }
    // Stored order: empty files first, then every block's entries.
    std::vector<const EntryRecord *> stored;
    std::vector<bool> emptyStream;
    auto take = [&](const std::string &name, bool empty) {
        auto found = byName.find(name);
        if (found == byName.end()) {
            throw std::logic_error("entry without a record: " + name);
        }
        stored.push_back(found->second);
        emptyStream.push_back(empty);
    };
    for (const std::string &name : content.emptyFiles) {
        take(name, true);
    }
    for (const CompressedBlock &block : content.blocks) {
        for (const std::string &name : block.names) {
            take(name, false);
        }
    }
    // Three records with only two names taken stop here, rather than give an archive that lacks a
    // file.
    if (stored.size() != content.entries.size()) {
        throw std::logic_error("entries and blocks disagree");
    }

    std::vector<uint8_t> out;
    out.push_back(kHeader);
    if (!content.blocks.empty()) {
        std::vector<const CompressedBlock *> blocks;
        for (const CompressedBlock &block : content.blocks) {
            blocks.push_back(&block);
        }
        out.push_back(kMainStreamsInfo);
        AppendStreams(out, blocks, 0, nullptr);
        out.push_back(kSubStreamsInfo);
        out.push_back(kNumUnpackStream);
        for (const CompressedBlock &block : content.blocks) {
            AppendNumber(out, block.names.size());
        }
        out.push_back(kSize);
        for (const CompressedBlock &block : content.blocks) {
            // The last size of a block is left out; a reader gets it as the block's unpacked size
            // less the others. Sizes 10, 20, 30 write 10 and 20. Comparing i + 1 with the size
            // also keeps an empty list from wrapping.
            for (size_t i = 0; i + 1 < block.sizes.size(); ++i) {
                AppendNumber(out, block.sizes[i]);
            }
        }
        out.push_back(kCrc);
        out.push_back(1);  // all defined
        for (const CompressedBlock &block : content.blocks) {
            for (uint32_t crc : block.crcs) {
                AppendUInt32(out, crc);
            }
        }
        // Closes SubStreamsInfo; the next one closes MainStreamsInfo.
        out.push_back(kEnd);
        out.push_back(kEnd);
    }
    if (!stored.empty()) {
        out.push_back(kFilesInfo);
        AppendNumber(out, stored.size());
        // EmptyStream has a bit for each stored entry, EmptyFile one for each entry set there,
        // telling a file from a folder. Two empty files before three others give the bits 11000
        // and 11, both the byte 0xC0.
        if (!content.emptyFiles.empty()) {
            AppendProperty(out, kEmptyStream, BitField(emptyStream));
            AppendProperty(out, kEmptyFile,
                           BitField(std::vector<bool>(content.emptyFiles.size(), true)));
        }
        std::vector<uint8_t> names = {0};  // not external
        for (const EntryRecord *entry : stored) {
            std::u16string utf16;
            if (!Utf8ToUtf16(entry->name, &utf16)) {
                throw PackError("entry name is not UTF-8: " + entry->name);
            }
            for (char16_t unit : utf16) {
                names.push_back(static_cast<uint8_t>(unit));
                names.push_back(static_cast<uint8_t>(unit >> 8));
            }
            names.push_back(0);
            names.push_back(0);
        }
        AppendProperty(out, kName, names);
        for (uint8_t id : {kCTime, kATime, kMTime}) {
            std::vector<uint8_t> times = {1, 0};  // all defined, not external
            for (const EntryRecord *entry : stored) {
                AppendUInt64(times, entry->fileTime);
            }
            AppendProperty(out, id, times);
        }
        std::vector<uint8_t> attributes = {1, 0};
        for (const EntryRecord *entry : stored) {
            AppendUInt32(attributes, entry->attributes);
        }
        AppendProperty(out, kWinAttributes, attributes);
        out.push_back(kEnd);
    }
    out.push_back(kEnd);
    return out;
}

std::vector<uint8_t> AssembleArchive(const ArchiveContent &content) {
    const uint64_t packed = PackedBytes(content);
    std::vector<uint8_t> header;
    // With no entries there is no header at all, and the start fields give it size 0.
    if (!content.entries.empty()) {
        header = BuildPlainHeader(content);
    }
    std::vector<uint8_t> out = SignatureHeader(packed, header);
    for (const CompressedBlock &block : content.blocks) {
        AppendBytes(out, block.packedData);
    }
    AppendBytes(out, header);
    return out;
}

std::vector<uint8_t> AssembleArchiveWithPackedHeader(const ArchiveContent &content,
                                                     const CompressedBlock &headerBlock,
                                                     uint32_t headerCrc) {
    const uint64_t packed = PackedBytes(content);
    std::vector<uint8_t> encoded;
    encoded.push_back(kEncodedHeader);
    const std::vector<uint32_t> crcs = {headerCrc};
    // Positions count from the end of the signature header. With 1000 bytes of blocks and an
    // 80-byte packed header, the packed header starts at 1000 and the encoded record at 1080.
    AppendStreams(encoded, {&headerBlock}, packed, &crcs);
    encoded.push_back(kEnd);

    std::vector<uint8_t> out = SignatureHeader(packed + headerBlock.packedData.size(), encoded);
    out.reserve(kSignatureHeaderSize + packed + headerBlock.packedData.size() + encoded.size());
    for (const CompressedBlock &block : content.blocks) {
        AppendBytes(out, block.packedData);
    }
    AppendBytes(out, headerBlock.packedData);
    AppendBytes(out, encoded);
    return out;
}

}  // namespace qkpack
