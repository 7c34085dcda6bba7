/*
 * Encodes and decodes the package's little-endian fields byte by byte, so neither alignment nor
 * the processor's byte order matters, and finds two places in a file. ComputeImageEnd works on a
 * buffer alone and checks its offsets before it reads there. FindArchiveSignature slides a window
 * over the file, which moves the file's position, and accepts a signature only when the CRC behind
 * it agrees.
 */
#include "format/package_layout.h"

#include <string.h>

#include "7zCrc.h"

namespace {

constexpr uint32_t kPeHeaderOffsetField = 0x3C;
// 0xF07 + 0xF8 = 0xFFF, the head's last byte: a larger offset would put the section table outside
// the head.
constexpr uint32_t kMaxPeHeaderOffset = 0xF07;
constexpr uint32_t kPeSignature = 0x4550;
constexpr uint32_t kSectionCountOffset = 6;
constexpr uint32_t kSectionTableOffset = 0xF8;  // signature, file header, 32-bit optional header
constexpr uint32_t kSectionHeaderBytes = 40;
constexpr uint32_t kRawSizeOffset = 16;
constexpr uint32_t kRawPointerOffset = 20;

uint16_t ReadU16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t ReadU64(const uint8_t *p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

void WriteU64(uint8_t *p, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Needs 32 readable bytes at `p`: the CRC at offset 8 covers the 20 bytes from offset 12. It is
// computed only once the signature matches, which keeps the search cheap.
bool IsSignatureHeader(const uint8_t *p) {
    return StartsWithSevenZipSignature(p) && CrcCalc(p + 12, 20) == ReadU32(p + 8);
}

}  // namespace

void EncodePackageHeader(uint64_t payloadLength, uint64_t packageEnd,
                         uint8_t header[kPackageHeaderBytes]) {
    header[0] = 'Q';
    header[1] = 'K';
    WriteU64(header + 2, payloadLength);
    WriteU64(header + 10, packageEnd);
}

void DecodePackageHeader(const uint8_t header[kPackageHeaderBytes], uint64_t *payloadLength,
                         uint64_t *packageEnd) {
    *payloadLength = ReadU64(header + 2);
    *packageEnd = ReadU64(header + 10);
}

bool StartsWithSevenZipSignature(const uint8_t *bytes) {
    return memcmp(bytes, kSevenZipSignature, sizeof kSevenZipSignature) == 0;
}

bool ComputeImageEnd(const uint8_t head[kImageHeadBytes], uint32_t *imageEnd) {
    if (ReadU16(head) != 0x5A4D) {
        return false;
    }
    uint32_t peOffset = ReadU32(head + kPeHeaderOffsetField);
    if (peOffset > kMaxPeHeaderOffset || ReadU32(head + peOffset) != kPeSignature) {
        return false;
    }
    // peOffset <= 0xF07 keeps every sum below in 32 bits and the count field
    // inside the head.
    uint32_t tableStart = peOffset + kSectionTableOffset;
    if (tableStart >= kImageHeadBytes) {
        return false;
    }
    uint32_t sectionCount = ReadU16(head + peOffset + kSectionCountOffset);
    // With peOffset 0x80 the table starts at 376, which leaves 3720 bytes, room for 93 headers of
    // 40 bytes.
    if (sectionCount * kSectionHeaderBytes > kImageHeadBytes - tableStart) {
        return false;
    }
    // The order of the table does not matter: pointers 0x600 and 0x400 with sizes 0x300 and 0x200
    // give 0x900. When no section has a pointer above 0, the end is 0 and the result is still
    // true.
    uint32_t bestPointer = 0;
    uint32_t end = 0;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint8_t *section = head + tableStart + i * kSectionHeaderBytes;
        uint32_t pointer = ReadU32(section + kRawPointerOffset);
        if (pointer > bestPointer) {
            bestPointer = pointer;
            end = pointer + ReadU32(section + kRawSizeOffset);
        }
    }
    *imageEnd = end;
    return true;
}

bool FindArchiveSignature(CSzFile *file, uint64_t start, uint64_t *position) {
    UInt64 length;
    if (File_GetLength(file, &length) != 0 || start > length) {
        return false;
    }
    Int64 seekPosition = static_cast<Int64>(start);
    if (File_Seek(file, &seekPosition, SZ_SEEK_SET) != 0) {
        return false;
    }
    // Static storage keeps the 32 KiB off the stack; all calls share it, so one search must end
    // before another starts.
    static uint8_t window[kSearchWindowBytes];
    uint64_t base = start;
    size_t count = 0;
    for (;;) {
        // One read may bring less than was asked for. The loop goes on until more than 32 bytes
        // are there, so that n is at least 1 and each pass moves forward.
        do {
            size_t size = kSearchWindowBytes - count;
            if (File_Read(file, window + count, &size) != 0 || size == 0) {
                return false;
            }
            count += size;
        } while (count <= kSignatureHeaderBytes);
        size_t n = count - kSignatureHeaderBytes;
        for (size_t i = 0; i < n; ++i) {
            if (window[i] == kSevenZipSignature[0] && IsSignatureHeader(window + i)) {
                *position = base + i;
                return true;
            }
        }
        base += n;
        // The last 32 bytes were not tested as starts (a full window tests 32736 of 32768);
        // carried over, they let a header that spans two reads be found. The ranges overlap when n
        // is below 32, hence memmove.
        memmove(window, window + n, kSignatureHeaderBytes);
        count = kSignatureHeaderBytes;
    }
}
