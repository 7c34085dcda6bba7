#include "format/checksum.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "7zCrc.h"

namespace {

class Checksum : public testing::Test {
protected:
    void SetUp() override {
        CrcGenerateTable();
        data.resize(70000);
        UInt32 seed = 12345;
        for (Byte &b : data) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<Byte>(seed >> 16);
        }
    }
    std::vector<Byte> data;
};

TEST_F(Checksum, GivesTheStandardCheckValue) {
    const char text[] = "123456789";
    EXPECT_EQ(CRC_GET_DIGEST(UpdateChecksum(CRC_INIT_VAL, text, 9)), 0xCBF43926u);
    // The same text 64 times over: long enough to be folded.
    std::vector<char> repeated;
    for (int i = 0; i < 64; ++i) {
        repeated.insert(repeated.end(), text, text + 9);
    }
    EXPECT_EQ(UpdateChecksum(CRC_INIT_VAL, repeated.data(), repeated.size()),
              CrcUpdate(CRC_INIT_VAL, repeated.data(), repeated.size()));
}

// Every alignment, lengths around the 64-byte runs and long ones, from a
// running value that is not the initial one.
TEST_F(Checksum, AgreesWithTheTablesAtEveryLengthAndAlignment) {
    const size_t lengths[] = {0, 1, 15, 16, 63, 64, 65, 127, 128, 129, 191, 192, 255, 1000, 4113, 65536};
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length : lengths) {
            const Byte *p = data.data() + offset;
            EXPECT_EQ(UpdateChecksum(0x9E3779B9u, p, length), CrcUpdate(0x9E3779B9u, p, length))
                << "offset " << offset << ", length " << length;
        }
    }
}

// An entry's checksum is taken piece by piece as the bytes come.
TEST_F(Checksum, PiecesGiveTheChecksumOfTheWhole) {
    const size_t pieces[] = {1, 63, 64, 200, 7, 4096, 65};
    UInt32 crc = CRC_INIT_VAL;
    size_t at = 0;
    for (size_t piece : pieces) {
        crc = UpdateChecksum(crc, data.data() + at, piece);
        at += piece;
    }
    EXPECT_EQ(CRC_GET_DIGEST(crc), CrcCalc(data.data(), at));
}

}  // namespace
