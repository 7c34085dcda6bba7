/*
 * Checks two independent steps on bytes built in memory: computing where an executable's section
 * data ends, and finding the first valid 7z signature header from a given file offset. MakeHead
 * lays out a minimal PE head with chosen sections, which goes to ComputeImageEnd directly.
 * SignatureHeader, FalseSignature and Junk supply parts that Concat joins, and SearchFile writes
 * the result to a fixture file, since FindArchiveSignature reads from an open file. Both tests
 * walk a table of cases, and they compare the output value only where success is expected.
 */
#include "format/package_layout.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "7zCrc.h"
#include "tests/support/fixture_path.h"

namespace {

// Stores the low 16 bits in little-endian order whatever the host's own order; higher bits are
// dropped.
void PutU16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Little-endian as well: 0x1680 is stored as 80 16 00 00.
void PutU32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

struct Section {
    uint32_t rawSize;
    uint32_t rawPointer;
};

// An executable head of 4096 bytes: MZ, the PE offset, "PE\0\0", the section
// count and the section table 248 bytes behind the PE header.
struct Head {
    uint8_t bytes[kImageHeadBytes];
};

// The default countOverride means "use the number of sections given"; another value lets the
// header claim a count that the table doesn't back up. The rest of the head stays zero.
Head MakeHead(uint32_t peOffset, std::vector<Section> sections,
              uint32_t countOverride = 0xFFFFFFFF) {
    Head head;
    memset(head.bytes, 0, sizeof head.bytes);
    head.bytes[0] = 'M';
    head.bytes[1] = 'Z';
    PutU32(head.bytes + 0x3C, peOffset);
    // An offset too far out for the signature and count is still stored at 0x3C, but nothing is
    // written there, so the helper itself stays inside the buffer.
    if (peOffset + 8 <= kImageHeadBytes) {
        memcpy(head.bytes + peOffset, "PE\0\0", 4);
        PutU16(head.bytes + peOffset + 6, countOverride != 0xFFFFFFFF
                                              ? countOverride
                                              : static_cast<uint32_t>(sections.size()));
    }
    uint32_t table = peOffset + 0xF8;
    for (size_t i = 0; i < sections.size(); ++i) {
        uint32_t at = table + static_cast<uint32_t>(i) * 40;
        // Entries that don't fit whole are left out while the count still includes them. With 94
        // sections at PE offset 0x80 the last would end at 4136, so only its place in the count
        // remains.
        if (at + 40 <= kImageHeadBytes) {
            PutU32(head.bytes + at + 16, sections[i].rawSize);
            PutU32(head.bytes + at + 20, sections[i].rawPointer);
        }
    }
    return head;
}

TEST(ComputeImageEnd, AcceptsAndComputesOrRejects) {
    struct Case {
        const char *what;
        Head head;
        bool accepted;
        uint32_t imageEnd;
    };
    // The next three heads each spoil a single byte of an image that would otherwise be accepted
    // with the end 0x600, so a rejection can only come from that byte.
    Head noMz = MakeHead(0x80, {{0x200, 0x400}});
    noMz.bytes[0] = 'Z';
    Head noPe = MakeHead(0x80, {{0x200, 0x400}});
    noPe.bytes[0x81] = 'X';
    Head peWithoutZeroes = MakeHead(0x80, {{0x200, 0x400}});
    peWithoutZeroes.bytes[0x82] = 1;
    // The section table may end exactly at byte 4096: 0x80 + 0xF8 + 93 * 40.
    std::vector<Section> many(93, {0x10, 0x400});
    std::vector<Section> tooMany(94, {0x10, 0x400});
    const Case cases[] = {
        {"usual image, last section wins",
         MakeHead(0x80, {{0x200, 0x400}, {0x1000, 0x600}, {0x80, 0x1600}}), true, 0x1680},
        {"greatest pointer wins, not the table's order",
         MakeHead(0x80, {{0x900, 0x2000}, {0x100, 0x400}}), true, 0x2900},
        {"among equal pointers the first wins", MakeHead(0x80, {{0x100, 0x400}, {0x999, 0x400}}),
         true, 0x500},
        {"a pointer of 0 never wins", MakeHead(0x80, {{0x5000, 0}, {0x200, 0x400}}), true, 0x600},
        {"no qualifying section gives 0", MakeHead(0x80, {{0x5000, 0}}), true, 0},
        {"no sections gives 0", MakeHead(0x80, {}), true, 0},
        {"sum taken modulo 2^32", MakeHead(0x80, {{0x20, 0xFFFFFFF0}}), true, 0x10},
        {"PE header at the last allowed offset 3847", MakeHead(0xF07, {}), true, 0},
        {"table ending at byte 4096", MakeHead(0x80, many), true, 0x410},
        {"no MZ", noMz, false, 0},
        {"PE offset 3848", MakeHead(0xF08, {}), false, 0},
        {"PE offset far out", MakeHead(0x7FFFFFF0, {}), false, 0},
        {"no PE signature", noPe, false, 0},
        {"PE followed by non-zero bytes", peWithoutZeroes, false, 0},
        {"table runs past 4096 bytes", MakeHead(0x80, tooMany), false, 0},
        {"section count that runs far out", MakeHead(0x80, {{0x10, 0x400}}, 0xFFFF), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects this value, so an accepted head whose result was never written fails,
        // even where the expected end is 0.
        uint32_t imageEnd = 0xABCDEF;
        EXPECT_EQ(ComputeImageEnd(c.head.bytes, &imageEnd), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(imageEnd, c.imageEnd);
        }
    }
}

// A valid 7z signature header (the CRC of its next 20 bytes holds) whose
// version bytes may be anything.
std::vector<uint8_t> SignatureHeader(uint8_t major, uint8_t minor, uint8_t seed) {
    std::vector<uint8_t> header = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, major, minor, 0, 0, 0, 0};
    for (int i = 0; i < 20; ++i) {
        header.push_back(static_cast<uint8_t>(seed + i * 7));
    }
    PutU32(header.data() + 8, CrcCalc(header.data() + 12, 20));
    return header;
}

std::vector<uint8_t> FalseSignature() {
    std::vector<uint8_t> header = SignatureHeader(0, 4, 9);
    header[8] ^= 1;  // the start-header CRC no longer holds
    return header;
}

// The same size and seed give the same bytes on each run. As 0x37 never occurs, a signature can
// only begin where a case places one.
std::vector<uint8_t> Junk(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t &b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
        if (b == 0x37) {
            b = 0x38;  // no accidental signature starts
        }
    }
    return bytes;
}

// `start` is where the search begins, but `position` counts from the beginning of the file. It is
// ignored when `found` is false.
struct SearchCase {
    const char *what;
    uint64_t start;
    std::vector<uint8_t> content;
    bool found;
    uint64_t position;
};

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t> &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning void.
bool SearchFile(const std::vector<uint8_t> &content, uint64_t start, uint64_t *position) {
    FILE *f = OpenFixtureFile("search.bin", "wb");
    if (!f) {
        // Returning false alone would pass in the cases that expect no archive, so the failure is
        // recorded too.
        ADD_FAILURE() << "cannot write the search file";
        return false;
    }
    fwrite(content.data(), 1, content.size(), f);
    // Closing flushes the buffered bytes, so the reopened file has its full length.
    fclose(f);
    PathString path = FixturePath("search.bin");
    CSzFile file;
    File_Construct(&file);
#ifdef _WIN32
    EXPECT_EQ(InFile_OpenW(&file, path.c_str()), 0);
#else
    EXPECT_EQ(InFile_Open(&file, path.c_str()), 0);
#endif
    bool found = FindArchiveSignature(&file, start, position);
    File_Close(&file);
    return found;
}

TEST(FindArchiveSignature, FindsTheFirstValidHeaderFromTheStart) {
    const std::vector<uint8_t> header = SignatureHeader(0, 4, 1);
    const std::vector<uint8_t> otherVersion = SignatureHeader(9, 99, 2);
    const std::vector<uint8_t> tail = Junk(100, 3);
    const size_t window = kSearchWindowBytes;
    const std::vector<uint8_t> falseSignature = FalseSignature();
    // Signature and version only. Placed before a real header, its CRC field falls on that
    // header's first bytes and can't match, and the search must then resume inside the rejected 32
    // bytes to find position 8.
    const std::vector<uint8_t> falsePrefix(falseSignature.begin(), falseSignature.begin() + 8);
    // Expected positions are the sizes of the parts in front: 32 + 3 + 32 = 67 for two false
    // signatures with junk between them. Around the window size, headers at window - 33, - 32 and
    // - 20 end one byte before the boundary, exactly on it and 12 bytes past it.
    const std::vector<SearchCase> cases = {
        {"right at the start", 0, Concat({header, tail}), true, 0},
        {"at the start behind earlier bytes", 500, Concat({Junk(500, 4), header, tail}), true, 500},
        {"behind junk", 10, Concat({Junk(1234, 5), header, tail}), true, 1234},
        {"a header before the start is not seen", 40, Concat({header, Junk(40, 6), header, tail}),
         true, 72},
        {"false signatures are passed over", 0,
         Concat({FalseSignature(), Junk(3, 7), FalseSignature(), header, tail}), true, 67},
        {"false signature overlapping the real one", 0, Concat({falsePrefix, header, tail}), true,
         8},
        {"other version bytes", 0, Concat({Junk(77, 8), otherVersion, tail}), true, 77},
        {"straddling the first window's end", 0, Concat({Junk(window - 20, 9), header, tail}), true,
         window - 20},
        {"starting in the carried 32 bytes", 0, Concat({Junk(window - 32, 10), header, tail}), true,
         window - 32},
        {"first position of the second window", 0, Concat({Junk(window - 33, 11), header, tail}),
         true, window - 33},
        {"deep in a later window", 0, Concat({Junk(3 * window + 5, 12), header, tail}), true,
         3 * window + 5},
        // Only positions with 32 bytes behind them and more to come are examined.
        {"header filling the file's last 32 bytes", 0, Concat({Junk(50, 13), header}), false, 0},
        {"header with one byte behind it", 0, Concat({Junk(50, 13), header, Junk(1, 17)}), true,
         50},
        {"nothing there", 0, Junk(3 * window, 14), false, 0},
        {"fewer than 33 bytes behind the start", 100, Concat({Junk(100, 15), header}), false, 0},
        {"start at the end of the file", 200, Concat({Junk(200, 16)}), false, 0},
        {"start beyond the end of the file", 5000, Concat({header, tail}), false, 0},
    };
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t position = 0xFFFF;
        EXPECT_EQ(SearchFile(c.content, c.start, &position), c.found);
        if (c.found) {
            EXPECT_EQ(position, c.position);
        }
    }
}

}  // namespace
