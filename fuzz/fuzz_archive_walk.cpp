// The archive walk of the start-up program and the packager: open the 7z
// database at the file's start, then name, decode and check every entry,
// with the reader's block cache, as staging and extraction do.
#include <string.h>

#include "format/archive_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    return MutateKeepingSevenZipCrcs(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    EnsureSdkCrcTable();
    const std::string path = StoreAsFile(data, size);
    ArchiveReader reader;
    PrepareArchiveReader(&reader);
    if (OpenArchiveFile(&reader, path.c_str()) != 0 || SeekArchiveStart(&reader, 0) != 0 ||
        AttachLookAhead(&reader) != SZ_OK) {
        InitEmptyDatabase(&reader);
        ReleaseArchiveReader(&reader);
        return 0;
    }
    if (OpenArchiveDatabase(&reader) == SZ_OK) {
        // One unit more than a name may have, so that a length the reader
        // reports too small shows as a write past the checked length.
        static UInt16 name[kMaxNameUnits + 1];
        for (UInt32 i = 0; i < EntryCount(&reader); ++i) {
            const size_t units = GetEntryNameLength(&reader, i);
            if (units > kMaxNameUnits) {
                continue;
            }
            memset(name, 0xFF, sizeof name);
            CopyEntryName(&reader, i, name);
            FUZZ_CHECK(units == 0 || name[units - 1] == 0);
            FUZZ_CHECK(name[units] == 0xFFFF);
            EntryHasWriteTime(&reader, i);
            EntryHasAttributes(&reader, i);
            if (ExtractEntry(&reader, i) != SZ_OK) {
                continue;
            }
            if (EntryIsDirectory(&reader, i)) {
                continue;
            }
            FUZZ_CHECK(reader.entrySize == EntrySize(&reader, i));
            FUZZ_CHECK(reader.entryOffset <= reader.blockBufferSize &&
                       reader.entrySize <= reader.blockBufferSize - reader.entryOffset);
            // A decoded entry with a stored CRC has that CRC; computing it
            // also reads every byte, so that ASan sees a buffer too short.
            if (reader.entrySize > 0 && SzBitWithVals_Check(&reader.db.CRCs, i)) {
                const uint32_t crc =
                    CrcCalc(reader.blockBuffer + reader.entryOffset, reader.entrySize);
                FUZZ_CHECK(crc == reader.db.CRCs.Vals[i]);
            }
        }
    }
    ReleaseArchiveReader(&reader);
    return 0;
}
