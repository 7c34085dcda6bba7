/*
 * Reads and patches little-endian numbers in executable images, finds the header fields of a PE32
 * file and computes its image checksum. ReadPeFields turns the first bytes into absolute file
 * offsets; its checksumOffset is what PeChecksum needs to leave out the stored checksum. The load
 * and store helpers check no bounds, so their callers must make sure that the bytes exist.
 */
#include "packager/pe_image.h"

namespace qkpack {

uint32_t LoadUInt32(const uint8_t *bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

uint64_t LoadUInt64(const uint8_t *bytes) {
    return uint64_t{LoadUInt32(bytes)} | uint64_t{LoadUInt32(bytes + 4)} << 32;
}

void StoreUInt32(std::vector<uint8_t> &bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t PeChecksum(const std::vector<const std::vector<uint8_t> *> &parts,
                    uint32_t checksumOffset) {
    uint64_t sum = 0;
    uint64_t offset = 0;
    int pending = -1;  // the low byte of a word split between two parts
    auto addWord = [&sum](uint32_t word) {
        sum += word;
        // Folds the carry back in, keeping the sum within 16 bits: 0xFFFF + 0x0002 = 0x10001
        // becomes 0x0002.
        sum = (sum & 0xFFFF) + (sum >> 16);
    };
    for (const std::vector<uint8_t> *part : parts) {
        for (uint8_t byte : *part) {
            // The field counts as zero but still advances the offset, so word pairing and length
            // stay right.
            const bool inField = offset >= checksumOffset && offset < checksumOffset + 4;
            const uint8_t value = inField ? 0 : byte;
            if (pending < 0) {
                pending = value;
            } else {
                addWord(uint32_t(pending) | uint32_t(value) << 8);
                pending = -1;
            }
            ++offset;
        }
    }
    if (pending >= 0) {
        // An odd total length leaves one byte, taken as a word with a zero high byte.
        addWord(uint32_t(pending));
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + offset);
}

std::string ReadPeFields(const std::vector<uint8_t> &head, PeFields *fields) {
    constexpr uint16_t kPe32Magic = 0x10B;
    constexpr uint32_t kSecurityIndex = 4;
    if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z') {
        return "no MZ header";
    }
    // The offset comes from the file, so it is compared with the size before the subtraction,
    // which could otherwise wrap; 160 bytes must follow it.
    const uint32_t pe = LoadUInt32(&head[0x3C]);
    // Signature, file header, the optional header's fixed part and its
    // data directories up to the security entry.
    if (pe > head.size() || head.size() - pe < 24 + 96 + 8 * (kSecurityIndex + 1)) {
        return "the PE header lies outside the file's first bytes";
    }
    if (LoadUInt32(&head[pe]) != 0x4550) {
        return "no PE signature";
    }
    const uint16_t magic = static_cast<uint16_t>(head[pe + 24] | head[pe + 25] << 8);
    if (magic != kPe32Magic) {
        return "not a 32-bit executable (optional header magic " + std::to_string(magic) + ")";
    }
    const uint32_t directories = LoadUInt32(&head[pe + 24 + 92]);
    fields->peOffset = pe;
    fields->machine = static_cast<uint16_t>(head[pe + 4] | head[pe + 5] << 8);
    fields->timeStampOffset = pe + 8;
    fields->checksumOffset = pe + 24 + 64;
    fields->checksum = LoadUInt32(&head[fields->checksumOffset]);
    fields->securityEntryOffset = pe + 24 + 96 + 8 * kSecurityIndex;
    // With four directories or fewer there is no security entry, and offset and size keep the
    // values the caller's struct came with.
    if (directories > kSecurityIndex) {
        fields->securityOffset = LoadUInt32(&head[fields->securityEntryOffset]);
        fields->securitySize = LoadUInt32(&head[fields->securityEntryOffset + 4]);
    }
    return "";
}

}  // namespace qkpack
