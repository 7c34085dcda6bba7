// The whole-block decoder of format/block_stream.cpp against the SDK's own
// (7zDec.c, built into this test as SdkDecodeFolder): every chain of the
// coder set, with its packed data damaged or cut short and its coder records
// changed, must give the same result code and, where the block decodes, the
// same bytes.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/archive_reader.h"
#include "tests/support/file_bytes.h"
#include "tests/support/fixture_path.h"

// Runs two block decoders of the same signature over one archive held in memory and compares what
// they return. The database comes from an ArchiveReader, while the packed bytes come from a
// MemoryStream holding a copy of the file, which can be changed without touching the fixture.
// Decode rewinds that stream and runs one decoder; ExpectSameOutcome does so for both and hands
// back the SDK's code. One test damages packed bytes, cuts the stream and edits coder records in
// place, undoing each change before the next. The other swaps in records built by FolderRecord.
extern "C" SRes SdkDecodeFolder(const CSzAr *p, UInt32 folderIndex, ILookInStreamPtr stream,
                                UInt64 startPos, Byte *outBuffer, size_t outSize,
                                ISzAllocPtr allocMain);

namespace {

// A look stream over bytes in memory, which the test changes between runs.
struct MemoryStream {
    // Must stay the first member: Of turns a pointer to it back into the whole struct.
    ILookInStream vt;
    std::string bytes;
    // Must not pass bytes.size(), since Look subtracts it in unsigned arithmetic and would wrap to
    // a huge size.
    size_t position;
};

// The const of the interface pointer is cast away because Skip and Seek have to move the position.
MemoryStream *Of(ILookInStreamPtr p) {
    return reinterpret_cast<MemoryStream *>(const_cast<ILookInStream *>(p));
}

// Points into the bytes without copying or moving on, and cuts *size to what is left: with 100
// bytes, position 90 and 16 asked for, it gives 10. At the end it gives 0 with SZ_OK, which is how
// a decoder learns that the data ran out.
SRes Look(ILookInStreamPtr p, const void **buffer, size_t *size) {
    MemoryStream *stream = Of(p);
    *size = std::min(*size, stream->bytes.size() - stream->position);
    *buffer = stream->bytes.data() + stream->position;
    return SZ_OK;
}

// The offset is not checked, so it may be no larger than the size Look last gave.
SRes Skip(ILookInStreamPtr p, size_t offset) {
    Of(p)->position += offset;
    return SZ_OK;
}

SRes Read(ILookInStreamPtr p, void *buffer, size_t *size) {
    const void *bytes;
    RINOK(Look(p, &bytes, size))
    memcpy(buffer, bytes, *size);
    // Moves by the size Look cut down, not by the size asked for, so a short read stops exactly at
    // the end.
    return Skip(p, *size);
}

// *position is an offset on entry and the absolute place on return. The end itself is a valid
// target; a place beyond it fails and leaves the stream where it was, so in a stream cut to 500
// bytes a seek to 600 gives SZ_ERROR_READ.
SRes Seek(ILookInStreamPtr p, Int64 *position, ESzSeek origin) {
    MemoryStream *stream = Of(p);
    Int64 base = origin == SZ_SEEK_SET   ? 0
                 : origin == SZ_SEEK_CUR ? static_cast<Int64>(stream->position)
                                         : static_cast<Int64>(stream->bytes.size());
    Int64 target = base + *position;
    if (target < 0 || target > static_cast<Int64>(stream->bytes.size())) {
        return SZ_ERROR_READ;
    }
    stream->position = static_cast<size_t>(target);
    *position = target;
    return SZ_OK;
}

struct Outcome {
    SRes result;
    std::string bytes;  // kept when the block decoded whole (SZ_OK, SZ_ERROR_CRC)
};

typedef SRes (*FolderDecoder)(const CSzAr *, UInt32, ILookInStreamPtr, UInt64, Byte *, size_t,
                              ISzAllocPtr);

Outcome Decode(FolderDecoder decoder, const CSzArEx &db, UInt32 block, MemoryStream *stream,
               ISzAllocPtr alloc) {
    // One byte more than the block needs, so data() is a real address even for a block of size 0;
    // the decoder is told the true size. The vector starts zeroed, so both decoders begin with
    // equal output.
    std::vector<Byte> out(static_cast<size_t>(SzAr_GetFolderUnpackSize(&db.db, block)) + 1);
    // The decoder before this one moved the stream, and after a cut its old place could lie past
    // the end.
    stream->position = 0;
    Outcome outcome;
    outcome.result =
        decoder(&db.db, block, &stream->vt, db.dataPos, out.data(), out.size() - 1, alloc);
    // After any other code the two decoders may have stopped at different places, so partial
    // output is not compared.
    if (outcome.result == SZ_OK || outcome.result == SZ_ERROR_CRC) {
        outcome.bytes.assign(reinterpret_cast<const char *>(out.data()), out.size() - 1);
    }
    return outcome;
}

// Both decoders on the stream as it is now.
void ExpectSameOutcome(const CSzArEx &db, UInt32 block, MemoryStream *stream, ISzAllocPtr alloc,
                       SRes *seen) {
    Outcome sdk = Decode(SdkDecodeFolder, db, block, stream, alloc);
    Outcome ours = Decode(SzAr_DecodeFolder, db, block, stream, alloc);
    // EXPECT and not ASSERT: a fatal check would return before *seen is set, and the callers read
    // it.
    EXPECT_EQ(ours.result, sdk.result);
    EXPECT_TRUE(ours.bytes == sdk.bytes);
    *seen = sdk.result;
}

// Compares only how the coders are wired together. Method ids and props are left out, as they are
// what the test means to change.
bool SameLayout(const CSzFolder &a, const CSzFolder &b) {
    if (a.NumCoders != b.NumCoders || a.NumBonds != b.NumBonds ||
        a.NumPackStreams != b.NumPackStreams || a.UnpackStream != b.UnpackStream) {
        return false;
    }
    // The counts were found equal above, so the counts of `a` bound the arrays of both.
    for (UInt32 i = 0; i < a.NumCoders; ++i) {
        if (a.Coders[i].NumStreams != b.Coders[i].NumStreams) {
            return false;
        }
    }
    for (UInt32 i = 0; i < a.NumPackStreams; ++i) {
        if (a.PackStreams[i] != b.PackStreams[i]) {
            return false;
        }
    }
    for (UInt32 i = 0; i < a.NumBonds; ++i) {
        if (a.Bonds[i].InIndex != b.Bonds[i].InIndex ||
            a.Bonds[i].OutIndex != b.Bonds[i].OutIndex) {
            return false;
        }
    }
    return true;
}

bool ParseFolder(const CSzAr &archive, UInt32 block, CSzFolder *folder) {
    CSzData data;
    // The offset table has one entry more than there are folders, so block + 1 is valid for the
    // last block too.
    data.Data = archive.CodersData + archive.FoCodersOffsets[block];
    data.Size = archive.FoCodersOffsets[block + 1] - archive.FoCodersOffsets[block];
    // The parser moves `data` forward, so a size of 0 means that the record was used up; bytes
    // left over count as a failure.
    return SzGetNextFolderItem(folder, &data) == SZ_OK && data.Size == 0;
}

// The fixture `name`.7z opened with the program's archive walk.
bool OpenFixture(const char *name, ArchiveReader *reader, PathString *path) {
    PrepareArchiveReader(reader);
    *path = FixturePath((std::string(name) + ".7z").c_str());
    // The caller releases the reader; nothing here does so when a step fails.
    return OpenArchiveFile(reader, path->c_str()) == 0 && AttachLookAhead(reader) == SZ_OK &&
           OpenArchiveDatabase(reader) == SZ_OK;
}

const char *const kArchives[] = {"copy", "lzma", "lzma2", "bcj",          "ppc",   "ia64",
                                 "arm",  "armt", "sparc", "arm64",        "riscv", "delta",
                                 "bcj2", "ppmd", "aes",   "packed-header"};

// A number of steps, not of places: the loop includes both ends and so damages 25 bytes.
constexpr unsigned kDamagedPlaces = 24;
constexpr unsigned kCuts = 12;

TEST(FolderDecoder, AnswersAsTheSdkOnEveryChainDamagedOrCut) {
    for (const char *name : kArchives) {
        SCOPED_TRACE(name);
        ArchiveReader reader;
        PathString path;
        ASSERT_TRUE(OpenFixture(name, &reader, &path));
        const CSzArEx &db = reader.db;
        MemoryStream stream = {{Look, Skip, Read, Seek}, FileBytes(path), 0};
        const std::string intact = stream.bytes;
        for (UInt32 block = 0; block < db.db.NumFolders; ++block) {
            SCOPED_TRACE(block);
            SRes seen;
            ExpectSameOutcome(db, block, &stream, &reader.allocMain, &seen);
            const bool refused = strcmp(name, "ppmd") == 0 || strcmp(name, "aes") == 0;
            // Without this check both decoders could fail alike on the intact block and every
            // later comparison would still pass.
            EXPECT_EQ(seen, refused ? SZ_ERROR_UNSUPPORTED : SZ_OK);

            const UInt32 firstPack = db.db.FoStartPackStreamIndex[block];
            const UInt32 endPack = db.db.FoStartPackStreamIndex[block + 1];
            const size_t packStart =
                static_cast<size_t>(db.dataPos + db.db.PackPositions[firstPack]);
            const size_t packEnd = static_cast<size_t>(db.dataPos + db.db.PackPositions[endPack]);
            // An empty range would make packEnd - 1 - packStart below wrap around.
            ASSERT_LT(packStart, packEnd);
            for (unsigned i = 0; i <= kDamagedPlaces; ++i) {
                // Spreads the places evenly from the first packed byte to the last: for a range of
                // 100 to 341, i = 0 gives 100, i = 1 gives 110 and i = 24 gives 340.
                const size_t at = packStart + (packEnd - 1 - packStart) * i / kDamagedPlaces;
                SCOPED_TRACE(at);
                // XOR with a nonzero value changes the byte whatever it was.
                stream.bytes[at] = static_cast<char>(stream.bytes[at] ^ 0x55);
                ExpectSameOutcome(db, block, &stream, &reader.allocMain, &seen);
                stream.bytes[at] = intact[at];
            }
            for (unsigned i = 0; i < kCuts; ++i) {
                // From no packed data at all up to eleven twelfths of it: for 100 to 340 the
                // lengths run from 100 to 320. The full length is left out, so no cut may decode
                // with SZ_OK.
                const size_t length = packStart + (packEnd - packStart) * i / kCuts;
                SCOPED_TRACE(length);
                stream.bytes.resize(length);
                ExpectSameOutcome(db, block, &stream, &reader.allocMain, &seen);
                EXPECT_NE(seen, SZ_OK);
                // Cutting dropped the tail, so the whole copy is put back.
                stream.bytes = intact;
            }

            // Method ids and props changed in place; a change that alters the
            // chain's layout would no longer match the database's stream
            // tables, so it only runs when the record no longer parses.
            CSzFolder original;
            ASSERT_TRUE(ParseFolder(db.db, block, &original));
            // Points into the reader's own database, so both decoders see each change, and each
            // has to be undone.
            Byte *record = db.db.CodersData + db.db.FoCodersOffsets[block];
            const size_t recordSize =
                db.db.FoCodersOffsets[block + 1] - db.db.FoCodersOffsets[block];
            for (size_t at = 0; at < recordSize; ++at) {
                const Byte kept = record[at];
                // Flips the lowest and the highest bit, then sets all bits to 0 and to 1: 0x21
                // becomes 0x20, 0xA1, 0 and 0xFF.
                for (Byte changed : {Byte(kept ^ 0x01), Byte(kept ^ 0x80), Byte(0), Byte(0xFF)}) {
                    record[at] = changed;
                    CSzFolder folder;
                    CSzData data = {record, recordSize};
                    const bool parses = SzGetNextFolderItem(&folder, &data) == SZ_OK;
                    if (!parses || data.Size != 0 || SameLayout(folder, original)) {
                        SCOPED_TRACE(testing::Message()
                                     << "record byte " << at << " = " << int(changed));
                        ExpectSameOutcome(db, block, &stream, &reader.allocMain, &seen);
                    }
                }
                // Put back before moving on, so a record differs from the intact one in a single
                // byte.
                record[at] = kept;
            }
        }
        ReleaseArchiveReader(&reader);
    }
}

// A folder record as 7-Zip writes it, with the given method ids and props in
// place of the folder's own; small numbers only (all fit one byte).
std::vector<Byte> FolderRecord(const CSzFolder &f, const UInt32 *methods,
                               const std::vector<Byte> *props) {
    std::vector<Byte> out{static_cast<Byte>(f.NumCoders)};
    for (UInt32 i = 0; i < f.NumCoders; ++i) {
        Byte id[4];
        unsigned idSize = 0;
        // Collects the id from its lowest byte up; the idSize == 0 test makes method 0 still take
        // one byte. 0x30101 is stored as 01 01 03 and written out in reverse as 03 01 01.
        for (UInt32 m = methods[i]; idSize == 0 || m != 0; m >>= 8) {
            id[idSize++] = static_cast<Byte>(m);
        }
        const bool complex = f.Coders[i].NumStreams != 1;
        // The low bits hold the id's length, 0x10 marks a coder with stream counts and 0x20 one
        // with props: a three-byte id with props gives 0x23.
        out.push_back(
            static_cast<Byte>(idSize | (complex ? 0x10 : 0) | (props[i].empty() ? 0 : 0x20)));
        while (idSize > 0) {
            out.push_back(id[--idSize]);
        }
        if (complex) {
            out.push_back(f.Coders[i].NumStreams);
            out.push_back(1);
        }
        if (!props[i].empty()) {
            out.push_back(static_cast<Byte>(props[i].size()));
            out.insert(out.end(), props[i].begin(), props[i].end());
        }
    }
    for (UInt32 i = 0; i < f.NumBonds; ++i) {
        out.push_back(static_cast<Byte>(f.Bonds[i].InIndex));
        out.push_back(static_cast<Byte>(f.Bonds[i].OutIndex));
    }
    // A single pack stream is not written: its index is the one input that no bond feeds, and the
    // reader finds it that way.
    if (f.NumPackStreams > 1) {
        for (UInt32 i = 0; i < f.NumPackStreams; ++i) {
            out.push_back(static_cast<Byte>(f.PackStreams[i]));
        }
    }
    return out;
}

// Every method the SDK's reader knows, and two it refuses.
const UInt32 kMethods[] = {0,         0x30101,   0x21,      0x3030103, 0x3030205,
                           0x3030401, 0x3030501, 0x3030701, 0x3030805, 0xa,
                           0xb,       3,         0x303011B, 0x30401,   0x6F10701};

// None, one byte (Delta distances, LZMA2 dictionaries in and out of range),
// four (start addresses of each alignment), LZMA's five (good and bad).
const std::vector<Byte> kProps[] = {{},
                                    {0},
                                    {3},
                                    {40},
                                    {41},
                                    {0, 0, 0, 0},
                                    {1, 0, 0, 0},
                                    {2, 0, 0, 0},
                                    {4, 0, 0, 0},
                                    {0x5D, 0, 0, 1, 0},
                                    {0xE1, 0, 0, 1, 0}};

// Changes one coder at a time, giving it each of the 15 methods with each of the 11 props, 165
// records per coder. Bonds and pack streams stay the folder's own, so the database's stream tables
// still fit.
TEST(FolderDecoder, AnswersAsTheSdkForEveryMethodAndPropsInEachPlace) {
    for (const char *name : {"lzma", "bcj", "arm64", "delta", "bcj2"}) {
        SCOPED_TRACE(name);
        ArchiveReader reader;
        PathString path;
        ASSERT_TRUE(OpenFixture(name, &reader, &path));
        MemoryStream stream = {{Look, Skip, Read, Seek}, FileBytes(path), 0};
        // A shallow copy: its record pointers can be turned to the test's buffers while reader.db
        // keeps the ones it has to release.
        CSzArEx db = reader.db;
        const UInt32 block = 0;
        CSzFolder folder;
        ASSERT_TRUE(ParseFolder(db.db, block, &folder));
        UInt32 methods[SZ_NUM_CODERS_IN_FOLDER_MAX];
        std::vector<Byte> props[SZ_NUM_CODERS_IN_FOLDER_MAX];
        // Taken before db is pointed elsewhere, so it still leads to the folder's own record at
        // the end.
        const Byte *record = db.db.CodersData + db.db.FoCodersOffsets[block];
        for (UInt32 i = 0; i < folder.NumCoders; ++i) {
            methods[i] = folder.Coders[i].MethodID;
            const Byte *own = record + folder.Coders[i].PropsOffset;
            props[i].assign(own, own + folder.Coders[i].PropsSize);
        }
        // Only block 0 is decoded, so its start stays 0 and just the entry after it is filled in.
        std::vector<size_t> offsets(db.db.NumFolders + 1, 0);
        for (UInt32 coder = 0; coder < folder.NumCoders; ++coder) {
            const UInt32 ownMethod = methods[coder];
            // A copy, not a reference, because props[coder] is overwritten in the loops.
            const std::vector<Byte> ownProps = props[coder];
            for (UInt32 method : kMethods) {
                for (const std::vector<Byte> &value : kProps) {
                    SCOPED_TRACE(testing::Message() << "coder " << coder << " method " << method
                                                    << " props " << value.size());
                    methods[coder] = method;
                    props[coder] = value;
                    std::vector<Byte> changed = FolderRecord(folder, methods, props);
                    offsets[block + 1] = changed.size();
                    // `changed` lives for one pass only, so both pointers are set again in each
                    // pass before decoding.
                    db.db.CodersData = changed.data();
                    db.db.FoCodersOffsets = offsets.data();
                    SRes seen;
                    ExpectSameOutcome(db, block, &stream, &reader.allocMain, &seen);
                }
            }
            // Restored so that the next coder is varied alone and the check at the end sees the
            // folder's own values.
            methods[coder] = ownMethod;
            props[coder] = ownProps;
        }
        // The writer itself: the folder's own ids and props give its own record.
        const CSzAr &intact = reader.db.db;
        // Read from reader.db, because db still points at the last changed record, which is gone
        // by now.
        const size_t recordSize = intact.FoCodersOffsets[block + 1] - intact.FoCodersOffsets[block];
        EXPECT_EQ(std::vector<Byte>(record, record + recordSize),
                  FolderRecord(folder, methods, props));
        ReleaseArchiveReader(&reader);
    }
}

}  // namespace
