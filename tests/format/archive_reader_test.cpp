/*
 * Opens 7z fixtures with an ArchiveReader, extracts entries and compares them with the expected
 * bytes, attributes and error codes. OpenWalk performs the setup in its required order and ends by
 * reading the database, after which entries are addressed by index. ExtractEntry leaves its result
 * in the reader itself: entrySize bytes at entryOffset within blockBuffer. The decoded block stays
 * there for the next call, so the outcome of one extraction depends on the one before it. Each
 * reader is released at the end of its walk, also when opening it failed.
 */
#include "format/archive_reader.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/fixture_path.h"

namespace {

// Reads the name as UTF-16 units and keeps one character for each, which is enough for the plain
// ASCII names of the fixtures. Zero units are dropped, so a terminator does not become part of the
// string and comparisons with literals work.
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

// Runs the setup steps of a walk; the result of the first that fails.
int OpenWalk(ArchiveReader *reader, const PathString &path, uint64_t offset) {
    PrepareArchiveReader(reader);
    int result = OpenArchiveFile(reader, path.c_str());
    if (result == 0) {
        result = SeekArchiveStart(reader, offset);
    }
    if (result == 0) {
        result = AttachLookAhead(reader);
    }
    if (result != 0) {
        // The database was not read on this path. An empty one is put in its place so that the
        // caller can release the reader in the same way as after a success.
        InitEmptyDatabase(reader);
        return result;
    }
    return OpenArchiveDatabase(reader);
}

// The expected outcome for one compression method. Entries without data must succeed in every
// archive, so the result concerns the first entry that has some.
struct CoderCase {
    const char *archive;
    SRes firstDataEntry;  // result for the first entry that has data
};

const CoderCase kCoderCases[] = {
    {"copy", SZ_OK},
    {"lzma", SZ_OK},
    {"lzma2", SZ_OK},
    {"bcj", SZ_OK},
    {"ppc", SZ_OK},
    {"ia64", SZ_OK},
    {"arm", SZ_OK},
    {"armt", SZ_OK},
    {"sparc", SZ_OK},
    {"arm64", SZ_OK},
    {"riscv", SZ_OK},
    {"delta", SZ_OK},
    {"bcj2", SZ_OK},
    {"ppmd", SZ_ERROR_UNSUPPORTED},
    {"aes", SZ_ERROR_UNSUPPORTED},
};

TEST(ArchiveReader, EachCoderDecodesEveryEntryOrRefusesAtTheFirstData) {
    for (const CoderCase &coder : kCoderCases) {
        SCOPED_TRACE(coder.archive);
        ArchiveReader reader;
        ASSERT_EQ(OpenWalk(&reader, FixturePath((std::string(coder.archive) + ".7z").c_str()), 0),
                  SZ_OK);
        EXPECT_EQ(EntryCount(&reader), 3u);
        SRes firstDataResult = SZ_OK;
        bool sawData = false;
        for (UInt32 i = 0; i < EntryCount(&reader) && !sawData; ++i) {
            std::string name = EntryName(reader, i);
            SCOPED_TRACE(name);
            SRes result = ExtractEntry(&reader, i);
            // An empty entry belongs to no block, so nothing has to be decoded for it. It succeeds
            // even in the archives whose method is refused.
            if (EntrySize(&reader, i) == 0) {
                EXPECT_EQ(result, SZ_OK);
                EXPECT_EQ(reader.entrySize, 0u);
                continue;
            }
            if (coder.firstDataEntry != SZ_OK) {
                // The refusal shows at the first entry with data, so its result is kept and the
                // walk ends there.
                firstDataResult = result;
                sawData = true;
                break;
            }
            ASSERT_EQ(result, SZ_OK);
            std::string expected = FileBytes(FixturePath(("content/" + name).c_str()));
            // The sizes must agree before the bytes are compared; otherwise memcmp could read past
            // the end of the shorter one.
            ASSERT_EQ(reader.entrySize, expected.size());
            EXPECT_EQ(
                memcmp(reader.blockBuffer + reader.entryOffset, expected.data(), expected.size()),
                0);
            EXPECT_TRUE(EntryHasWriteTime(&reader, i));
            EXPECT_TRUE(EntryHasAttributes(&reader, i));
        }
        if (coder.firstDataEntry != SZ_OK) {
            EXPECT_TRUE(sawData);
            EXPECT_EQ(firstDataResult, coder.firstDataEntry);
        }
        ReleaseArchiveReader(&reader);
    }
}

TEST(ArchiveReader, SolidBlockIsDecodedOnceAndEmptyEntriesEmptyTheCache) {
    ArchiveReader reader;
    ASSERT_EQ(OpenWalk(&reader, FixturePath("lzma2.7z"), 0), SZ_OK);
    // 7zz stores the empty file first, then a.bin and b.txt in one block.
    ASSERT_EQ(EntryName(reader, 0), "empty.dat");
    ASSERT_EQ(EntryName(reader, 1), "a.bin");
    ASSERT_EQ(EntryName(reader, 2), "b.txt");

    ASSERT_EQ(ExtractEntry(&reader, 0), SZ_OK);
    EXPECT_EQ(reader.entrySize, 0u);
    EXPECT_EQ(reader.blockIndex, kNoBlock);

    ASSERT_EQ(ExtractEntry(&reader, 1), SZ_OK);
    EXPECT_EQ(reader.entryOffset, 0u);
    Byte *decodedBlock = reader.blockBuffer;
    UInt32 block = reader.blockIndex;
    size_t firstSize = reader.entrySize;

    ASSERT_EQ(ExtractEntry(&reader, 2), SZ_OK);
    // The same buffer and block index show that b.txt came from the block already decoded for
    // a.bin. Its data starts right where a.bin ends, hence an offset equal to the first entry's
    // size.
    EXPECT_EQ(reader.blockBuffer, decodedBlock);
    EXPECT_EQ(reader.blockIndex, block);
    EXPECT_EQ(reader.entryOffset, firstSize);

    // An entry without data between entries of a block empties the cache.
    ASSERT_EQ(ExtractEntry(&reader, 0), SZ_OK);
    // After this the next entry with data has to decode its block again, even if it is the block
    // that was just dropped.
    EXPECT_EQ(reader.blockIndex, kNoBlock);
    ReleaseArchiveReader(&reader);
}

// 7-Zip on Unix sets 0x8000 and keeps the file mode in the high 16 bits;
// Windows is handed only its own bits then.
TEST(ArchiveReader, UnixModeBitsNeverReachWindows) {
    // A word carries a mode only if 0x8000 is set and the high half is not zero. 0x81A48020 has
    // both: masking with 0x7FFF removes the mode 0x81A4 and the flag and leaves 0x20. The last
    // three cases miss one of the two conditions and pass through unchanged.
    const struct {
        UInt32 stored;
        bool unixMode;
        UInt32 windows;
    } cases[] = {
        {0x81A48020, true, 0x20},         // -rw-r--r--, archive
        {0x81248021, true, 0x21},         // -r--r--r--, read-only and archive
        {0x41ED8010, true, 0x10},         // drwxr-xr-x folder
        {0x81ED8022, true, 0x22},         // hidden too
        {0x00000021, false, 0x21},        // made on Windows
        {0x00008000, false, 0x8000},      // the flag alone carries no mode
        {0x81A40020, false, 0x81A40020},  // high bits without the flag: as stored
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(HasUnixModeBits(c.stored), c.unixMode);
        EXPECT_EQ(WindowsAttributes(c.stored), c.windows);
    }
    // The fixtures are made by 7zz on this machine: their words carry modes.
    ArchiveReader reader;
    ASSERT_EQ(OpenWalk(&reader, FixturePath("lzma2.7z"), 0), SZ_OK);
    for (UInt32 i = 0; i < EntryCount(&reader); ++i) {
        SCOPED_TRACE(EntryName(reader, i));
        ASSERT_TRUE(EntryHasAttributes(&reader, i));
        const UInt32 stored = EntryAttributes(&reader, i);
        if (HasUnixModeBits(stored)) {
            EXPECT_EQ(WindowsAttributes(stored), stored & 0x7FFF);
        }
    }
    ReleaseArchiveReader(&reader);
}

TEST(ArchiveReader, ArchivesOpenWithBothHeaderFormsAndWithNoEntries) {
    struct Case {
        const char *archive;
        UInt32 entries;
    };
    // An archive with no entries opens successfully with a count of zero; it is not reported as a
    // missing archive.
    const Case cases[] = {{"packed-header.7z", 3}, {"lzma2.7z", 3}, {"empty.7z", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        ArchiveReader reader;
        EXPECT_EQ(OpenWalk(&reader, FixturePath(c.archive), 0), SZ_OK);
        EXPECT_EQ(EntryCount(&reader), c.entries);
        ReleaseArchiveReader(&reader);
    }
}

TEST(ArchiveReader, ArchiveInsideALargerFileOpensAtItsOffsetOnly) {
    std::string archive = FileBytes(FixturePath("lzma2.7z"));
    ASSERT_FALSE(archive.empty());
    // The file is 1000 filler bytes, then the archive, then a second archive. The reader must take
    // the one at the given offset, neither searching ahead for a start nor being disturbed by what
    // follows.
    std::string file(1000, '\x5A');
    file.insert(file.end(), archive.begin(), archive.end());
    std::string trailer = FileBytes(FixturePath("copy.7z"));
    file.insert(file.end(), trailer.begin(), trailer.end());
    PathString path = FixturePath("embedded.bin");
    ASSERT_TRUE(WriteFileBytes(path, file));

    struct Case {
        const char *what;
        uint64_t offset;
        SRes result;
    };
    // Offset 999 fails although an archive starts one byte later. The start header of a 7z archive
    // takes 32 bytes, so with 31 or none left there can be no archive, and the result says that
    // instead of reporting a read error.
    const Case cases[] = {
        {"at the archive", 1000, SZ_OK},
        {"one byte early", 999, SZ_ERROR_NO_ARCHIVE},
        {"fewer than 32 bytes before the end", file.size() - 31, SZ_ERROR_NO_ARCHIVE},
        {"at the end", file.size(), SZ_ERROR_NO_ARCHIVE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveReader reader;
        EXPECT_EQ(OpenWalk(&reader, path, c.offset), c.result);
        if (c.result == SZ_OK) {
            EXPECT_EQ(EntryCount(&reader), 3u);
            // Decoding an entry shows that the positions inside the archive are counted from its
            // offset and not from the start of the file.
            EXPECT_EQ(ExtractEntry(&reader, 2), SZ_OK);
        }
        ReleaseArchiveReader(&reader);
    }
}

TEST(ArchiveReader, DamagedBlockFailsAtItsEntryAfterEarlierBlocksDecoded) {
    ArchiveReader reader;
    ASSERT_EQ(OpenWalk(&reader, FixturePath("damaged.7z"), 0), SZ_OK);
    std::vector<SRes> results;
    for (UInt32 i = 0; i < EntryCount(&reader); ++i) {
        results.push_back(ExtractEntry(&reader, i));
    }
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], SZ_OK);  // empty.dat
    EXPECT_EQ(results[1], SZ_OK);  // a.bin, a block of its own
    // Damaged data can either break the decoder or decode to wrong bytes that the checksum then
    // catches, so both results are accepted.
    EXPECT_TRUE(results[2] == SZ_ERROR_CRC || results[2] == SZ_ERROR_DATA) << results[2];
    ReleaseArchiveReader(&reader);
}

TEST(ArchiveReader, ReleaseIsSafeFromEveryStateAndRepeatable) {
    ArchiveReader reader;
    PrepareArchiveReader(&reader);
    ReleaseArchiveReader(&reader);
    ReleaseArchiveReader(&reader);

    // The reader is used again after its release, which works because OpenWalk prepares it anew.
    // The exact error of a missing file is left open.
    EXPECT_NE(OpenWalk(&reader, FixturePath("no-such-file.7z"), 0), 0);
    ReleaseArchiveReader(&reader);

    EXPECT_EQ(OpenWalk(&reader, FixturePath("lzma2.7z"), 0), SZ_OK);
    EXPECT_EQ(ExtractEntry(&reader, 1), SZ_OK);
    // The block buffer is released on its own first, so the full release that follows must cope
    // with a buffer already gone. The null pointers checked at the end are what makes a repeated
    // release harmless.
    ReleaseBlockBuffer(&reader);
    ReleaseArchiveReader(&reader);
    ReleaseArchiveReader(&reader);
    EXPECT_EQ(reader.blockBuffer, nullptr);
    EXPECT_EQ(reader.lookStream.buf, nullptr);
}

}  // namespace
