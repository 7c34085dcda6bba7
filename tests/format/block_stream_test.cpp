// Entries decoded in pieces through the block's dictionary, for every chain
// that streams, against the files 7zz packed.
#include "format/entry_stream.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "tests/support/fixture_path.h"

namespace {

std::string ReadContent(const std::string &name) {
    FILE *f = OpenFixtureFile(("content/" + name).c_str(), "rb");
    std::string data;
    if (!f) {
        return data;
    }
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        data.append(chunk, n);
    }
    fclose(f);
    return data;
}

// Zero units are dropped, so a terminator in the buffer never reaches the result. Each other unit
// is cut to one char, which is right only for ASCII names such as those of the fixtures.
std::string EntryName(const ArchiveReader &reader, UInt32 index) {
    std::vector<UInt16> name(GetEntryNameLength(&reader, index));
    CopyEntryName(&reader, index, name.data());
    std::string ascii;
    for (UInt16 unit : name) {
        if (unit) {
            ascii += static_cast<char>(unit);
        }
    }
    return ascii;
}

// One archive with one entry stream that lives across Read calls, so a block left open by one
// entry can serve the next.
struct Walk {
    ArchiveReader reader;
    EntryStream stream;

    explicit Walk(const std::string &archive) {
        // Both structures are set up before any step that can fail, because the destructor closes
        // and releases them even when the opening failed.
        PrepareArchiveReader(&reader);
        InitEntryStream(&stream);
        PathString path = FixturePath(archive.c_str());
        // The steps build on each other, and && stops at the first that fails. Tests must check
        // `opened` before they use the database.
        opened = OpenArchiveFile(&reader, path.c_str()) == 0 && AttachLookAhead(&reader) == 0 &&
                 OpenArchiveDatabase(&reader) == SZ_OK;
    }
    ~Walk() {
        // The stream goes first: it was begun on this reader and may still have one of its blocks
        // open.
        CloseEntryStream(&stream);
        ReleaseArchiveReader(&reader);
    }

    // The first entry of that name wins. kNoBlock, otherwise a block index, here means that no
    // entry matched.
    UInt32 Find(const std::string &name) const {
        for (UInt32 i = 0; i < EntryCount(&reader); ++i) {
            if (EntryName(reader, i) == name) {
                return i;
            }
        }
        return kNoBlock;
    }

    // The entry's bytes read `piece` at a time; the first failing code.
    SRes Read(UInt32 index, size_t piece, std::string *bytes) {
        // Emptied before the stream begins, so callers can reuse one string and even a failed
        // begin leaves no bytes of an earlier entry.
        bytes->clear();
        RINOK(BeginEntryStream(&stream, &reader, index))
        while (EntryStreamRemaining(&stream) != 0) {
            const Byte *data;
            size_t length;
            RINOK(ReadEntryStream(&stream, piece, &data, &length))
            if (length == 0 || length > piece) {
                // No bytes while some remain would keep this loop running for ever, and more than
                // `piece` breaks the limit asked for.
                return SZ_ERROR_FAIL;
            }
            bytes->append(reinterpret_cast<const char *>(data), length);
        }
        return SZ_OK;
    }

    bool opened = false;
};

// Every block of these small archives decodes ahead where the build does.
struct EveryBlockAhead {
    EveryBlockAhead() { blockStreamAheadLeast = 0; }
} everyBlockAhead;

const char *const kChains[] = {"lzma", "lzma2", "bcj",   "ppc",   "ia64", "arm",
                               "armt", "sparc", "arm64", "riscv", "delta"};

// A piece size that is no multiple of any converter's unit, one of a few
// bytes, and the largest.
const size_t kPieces[] = {4093, 3, kBlockStreamPiece};

TEST(BlockStream, EveryChainStreamsEachEntryAsPacked) {
    for (const char *chain : kChains) {
        for (const char *layout : {"solid", "blocks"}) {
            std::string archive = std::string(chain) + "-" + layout + ".7z";
            SCOPED_TRACE(archive);
            for (size_t piece : kPieces) {
                if (piece < 64 && std::string(layout) == "blocks") {
                    continue;  // the solid run covers the tiny pieces
                }
                SCOPED_TRACE(piece);
                // A new walk for each piece size, so no size profits from a block that another
                // left open.
                Walk walk(archive);
                ASSERT_TRUE(walk.opened);
                for (UInt32 i = 0; i < EntryCount(&walk.reader); ++i) {
                    const std::string name = EntryName(walk.reader, i);
                    SCOPED_TRACE(name);
                    if (EntrySize(&walk.reader, i) == 0) {
                        // An empty entry has no bytes to stream, so it must be refused here and is
                        // not read.
                        EXPECT_FALSE(EntryCanStream(&walk.reader, i));
                        continue;
                    }
                    ASSERT_TRUE(EntryCanStream(&walk.reader, i));
                    std::string bytes;
                    ASSERT_EQ(walk.Read(i, piece, &bytes), SZ_OK);
                    // Compared inside EXPECT_TRUE so that a mismatch does not print both binary
                    // contents.
                    EXPECT_TRUE(bytes == ReadContent(name));
                }
            }
        }
    }
}

TEST(BlockStream, MemoryIsTheDictionaryNotTheBlock) {
    for (const char *chain : kChains) {
        SCOPED_TRACE(chain);
        Walk walk(std::string(chain) + "-solid.7z");
        ASSERT_TRUE(walk.opened);
        ASSERT_EQ(walk.reader.db.db.NumFolders, 1u);
        // rfind with position 0 can match only at the start: "lzma2" gives 0 and is not filtered,
        // while "bcj" gives npos and is.
        const bool filtered = std::string(chain).rfind("lzma", 0) != 0;
        const UInt64 need = BlockStreamMemory(&walk.reader.db.db, 0);
        // 64 KiB dictionary, at most 6 MiB of probabilities for odd LZMA
        // props (these use lc=3, lp=0), the converter's buffer.
        EXPECT_GE(need, (64u << 10) + (filtered ? kFilterBufferBytes : 0));
        // Without a converter the range is 65536 to 98304 bytes. The 32 KiB above the dictionary
        // must hold the probabilities, so reserving for the worst props would fail here.
        EXPECT_LE(need, (64u << 10) + (32u << 10) + (filtered ? kFilterBufferBytes : 0));
    }
}

TEST(BlockStream, OtherChainsKeepTheWholeBlockPath) {
    for (const char *archive : {"bcj2-solid.7z", "copy-solid.7z"}) {
        SCOPED_TRACE(archive);
        Walk walk(archive);
        ASSERT_TRUE(walk.opened);
        EXPECT_FALSE(EntryCanStream(&walk.reader, walk.Find("big.bin")));
        // Zero is the answer for a block that cannot be streamed, not a small need.
        EXPECT_EQ(BlockStreamMemory(&walk.reader.db.db, 0), 0u);
        EXPECT_EQ(ExtractEntry(&walk.reader, walk.Find("big.bin")), SZ_OK);
    }
}

TEST(BlockStream, EntriesLeftOutOfASolidBlockAreDecodedOnTheWay) {
    Walk walk("bcj-solid.7z");
    ASSERT_TRUE(walk.opened);
    std::string bytes;
    ASSERT_EQ(walk.Read(walk.Find("a.bin"), kBlockStreamPiece, &bytes), SZ_OK);
    // tiny.bin and big.bin lie between a.bin and z.txt in the block.
    ASSERT_EQ(walk.Read(walk.Find("z.txt"), kBlockStreamPiece, &bytes), SZ_OK);
    // Also shows that no bytes of the entries passed over got into the result.
    EXPECT_TRUE(bytes == ReadContent("z.txt"));
    // Back to an earlier entry: the block starts again.
    ASSERT_EQ(walk.Read(walk.Find("big.bin"), kBlockStreamPiece, &bytes), SZ_OK);
    EXPECT_TRUE(bytes == ReadContent("big.bin"));
}

// A closed block's dictionary serves the next block that fits in it; one
// too small goes before the larger comes.
TEST(BlockStream, AClosedBlocksDictionaryServesTheNextThatFits) {
    Walk walk("lzma-blocks.7z");
    ASSERT_TRUE(walk.opened);
    struct Step {
        const char *name;
        size_t dictionary;  // the block's own need: min(64 KiB, its size)
        size_t capacity;    // what it decodes into
    };
    const Step steps[] = {
        {"z.txt", 5000, 5000},    {"tiny.bin", 3, 5000},    {"a.bin", 65536, 65536},
        {"big.bin", 65536, 65536}, {"z.txt", 5000, 65536},
    };
    Byte *spare = nullptr;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        std::string bytes;
        ASSERT_EQ(walk.Read(walk.Find(step.name), 4093, &bytes), SZ_OK);
        EXPECT_TRUE(bytes == ReadContent(step.name));
        EXPECT_EQ(walk.stream.block.dictionarySize, step.dictionary);
        EXPECT_EQ(walk.stream.block.dictionaryCapacity, step.capacity);
        if (step.capacity != step.dictionary) {
            EXPECT_EQ(walk.stream.block.dictionary, spare);
        }
        EXPECT_EQ(walk.reader.spare.buffer, nullptr);
        FinishEntryStream(&walk.stream);
        spare = walk.reader.spare.buffer;
        EXPECT_NE(spare, nullptr);
        EXPECT_EQ(walk.reader.spare.size, step.capacity);
    }
}

// A block decoded whole and a block's dictionary are never held at once:
// each goes when the walk passes to a block of the other way, a dictionary
// kept for the next streamed block too.
TEST(BlockStream, AWholeBlockAndADictionaryAreNeverHeldTogether) {
    Walk walk("mixed.7z");
    ASSERT_TRUE(walk.opened);
    ASSERT_EQ(walk.reader.db.db.NumFolders, 3u);
    const UInt32 whole = walk.Find("a.bin");
    ASSERT_FALSE(EntryCanStream(&walk.reader, whole));
    ASSERT_EQ(ExtractEntry(&walk.reader, whole), SZ_OK);
    EXPECT_NE(walk.reader.blockBuffer, nullptr);

    std::string bytes;
    ASSERT_EQ(walk.Read(walk.Find("big.bin"), kBlockStreamPiece, &bytes), SZ_OK);
    EXPECT_TRUE(bytes == ReadContent("big.bin"));
    EXPECT_EQ(walk.reader.blockBuffer, nullptr);
    // tiny.bin is still to come from the block: it stays open.
    FinishEntryStream(&walk.stream);
    EXPECT_NE(walk.stream.block.dictionary, nullptr);
    ASSERT_EQ(walk.Read(walk.Find("tiny.bin"), kBlockStreamPiece, &bytes), SZ_OK);
    EXPECT_TRUE(bytes == ReadContent("tiny.bin"));
    FinishEntryStream(&walk.stream);
    EXPECT_EQ(walk.stream.block.dictionary, nullptr);
    EXPECT_EQ(walk.stream.blockIndex, kNoBlock);
    EXPECT_NE(walk.reader.spare.buffer, nullptr);

    const UInt32 last = walk.Find("z.txt");
    ASSERT_EQ(ExtractEntry(&walk.reader, last), SZ_OK);
    EXPECT_EQ(walk.reader.spare.buffer, nullptr);
    EXPECT_TRUE(std::string(reinterpret_cast<const char *>(walk.reader.blockBuffer) +
                                walk.reader.entryOffset,
                            walk.reader.entrySize) == ReadContent("z.txt"));
    // Back to the whole block given back: it is decoded again.
    ASSERT_EQ(ExtractEntry(&walk.reader, whole), SZ_OK);
    EXPECT_EQ(walk.reader.entrySize, ReadContent("a.bin").size());
}

TEST(BlockStream, CrcMismatchShowsWithTheEntrysLastPiece) {
    Walk walk("crc-mismatch.7z");
    ASSERT_TRUE(walk.opened);
    const UInt32 big = walk.Find("big.bin");
    ASSERT_EQ(BeginEntryStream(&walk.stream, &walk.reader, big), SZ_OK);
    std::string bytes;
    SRes result = SZ_OK;
    // Written out instead of using Walk::Read, which drops what the failing call hands over. Here
    // that output is appended too, so the size check below covers it. This needs data and length
    // to be set on an error as well.
    while (result == SZ_OK && EntryStreamRemaining(&walk.stream) != 0) {
        const Byte *data;
        size_t length;
        result = ReadEntryStream(&walk.stream, kBlockStreamPiece, &data, &length);
        bytes.append(reinterpret_cast<const char *>(data), length);
    }
    EXPECT_EQ(result, SZ_ERROR_CRC);
    const std::string expected = ReadContent("big.bin");
    // The entry counts as read to its end although its last call failed.
    EXPECT_EQ(EntryStreamRemaining(&walk.stream), 0u);
    // The piece that completes the entry is held back on a mismatch; what came before it is a true
    // prefix of the content.
    EXPECT_LT(bytes.size(), expected.size());
    EXPECT_TRUE(expected.compare(0, bytes.size(), bytes) == 0);
    // The entries after it still read.
    ASSERT_EQ(walk.Read(walk.Find("z.txt"), kBlockStreamPiece, &bytes), SZ_OK);
    EXPECT_TRUE(bytes == ReadContent("z.txt"));
    // The whole-block way must report the same code for this entry.
    EXPECT_EQ(ExtractEntry(&walk.reader, big), SZ_ERROR_CRC);
}

// A block closed before its end (a cancel, an error elsewhere) gives up
// what it was decoding, and the block reads again from its start.
TEST(BlockStream, ABlockClosedMidwayReadsAgain) {
    Walk walk("lzma2-solid.7z");
    ASSERT_TRUE(walk.opened);
    const UInt32 big = walk.Find("big.bin");
    ASSERT_EQ(BeginEntryStream(&walk.stream, &walk.reader, big), SZ_OK);
    const Byte *data;
    size_t length;
    ASSERT_EQ(ReadEntryStream(&walk.stream, 4093, &data, &length), SZ_OK);
    CloseEntryStream(&walk.stream);
    std::string bytes;
    ASSERT_EQ(walk.Read(big, kBlockStreamPiece, &bytes), SZ_OK);
    EXPECT_TRUE(bytes == ReadContent("big.bin"));
}

// Bytes damaged inside an entry of a solid block: the entries before it
// read whole, the damaged one fails.
TEST(BlockStream, DamageFailsTheEntryItIsIn) {
    std::string archive;
    UInt64 damageAt = 0;
    {
        Walk walk("lzma2-solid.7z");
        ASSERT_TRUE(walk.opened);
        const CSzArEx &db = walk.reader.db;
        const UInt32 big = walk.Find("big.bin");
        const UInt64 blockStart = db.UnpackPositions[db.FolderToFile[0]];
        const UInt64 into = db.UnpackPositions[big] - blockStart + 20000;
        const UInt64 packStart = db.dataPos + db.db.PackPositions[0];
        const UInt64 packSize = db.db.PackPositions[1] - db.db.PackPositions[0];
        damageAt = packStart + packSize * into / SzAr_GetFolderUnpackSize(&db.db, 0);
    }
    FILE *in = OpenFixtureFile("lzma2-solid.7z", "rb");
    ASSERT_NE(in, nullptr);
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) {
        archive.append(chunk, n);
    }
    fclose(in);
    ASSERT_LT(damageAt + 16, archive.size());
    for (size_t i = 0; i < 16; ++i) {
        archive[damageAt + i] = static_cast<char>(archive[damageAt + i] ^ 0x55);
    }
    FILE *out = OpenFixtureFile("damaged-lzma2.7z", "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(fwrite(archive.data(), 1, archive.size(), out), archive.size());
    fclose(out);

    Walk walk("damaged-lzma2.7z");
    ASSERT_TRUE(walk.opened);
    const UInt32 big = walk.Find("big.bin");
    for (UInt32 i = 0; i < big; ++i) {
        if (EntrySize(&walk.reader, i) == 0) {
            continue;
        }
        const std::string name = EntryName(walk.reader, i);
        SCOPED_TRACE(name);
        std::string bytes;
        ASSERT_EQ(walk.Read(i, kBlockStreamPiece, &bytes), SZ_OK);
        EXPECT_TRUE(bytes == ReadContent(name));
    }
    std::string bytes;
    EXPECT_NE(walk.Read(big, kBlockStreamPiece, &bytes), SZ_OK);
}

}  // namespace
