// The state of one walk over a 7z archive that lies inside the package file,
// read in place with the LZMA SDK's reader, and the steps of such a walk.
// The same code serves the start-up program (Windows) and the packager
// (host); only opening the file differs.
//
// A walk, in this order:
//   PrepareArchiveReader               (always first; release is safe from here)
//   OpenArchiveFile                    (WRes)
//   SeekArchiveStart                   (WRes)      -- the archive's first byte
//   AttachLookAhead                    (SZ_ERROR_MEM when no buffer)
//   OpenArchiveDatabase                (SRes; empties the block cache)
//   per entry: GetEntryNameLength, CopyEntryName, ExtractEntry (SRes)
//   ReleaseBlockBuffer                 (a caller may show a message here)
//   ReleaseArchiveReader               (database, look-ahead buffer, file)
// A walk that fails before OpenArchiveDatabase goes straight to the release.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "7zFile.h"
#include "format/block_stream.h"

// The reader's input buffer. The decoder takes its input in pieces of any
// size; a larger buffer only holds more of the package in memory.
constexpr size_t kLookAheadBytes = 0x10000;

// The largest single allocation the start-up program grants the reader: a
// 32-bit process never finds more address space than this in one piece, and
// a few bytes of header can declare any size. The packager reads packages
// with this limit plus the look-ahead, so what it accepts the program can
// allocate too.
constexpr uint64_t kProgramAllocationLimit = uint64_t{1} << 31;
constexpr uint64_t kPackagerAllocationLimit = kProgramAllocationLimit + kLookAheadBytes;
constexpr UInt32 kNoBlock = 0xFFFFFFFF;
constexpr unsigned kMaxNameUnits = 259;  // UTF-16 units with the NUL: 258 characters

#ifdef _WIN32
typedef wchar_t ArchivePathChar;
#else
typedef char ArchivePathChar;  // UTF-8 file names on the host
#endif

struct ArchiveReader {
    ISzAlloc allocMain;  // both refuse requests above allocationLimit
    ISzAlloc allocTemp;
    uint64_t allocationLimit;
    uint64_t refusedAllocation;  // the largest refused request, 0 when none
    CFileInStream inStream;
    CLookToRead2 lookStream;
    CSzArEx db;
    bool databaseOpen;  // SzArEx_Open succeeded
    UInt32 blockIndex;
    Byte *blockBuffer;
    size_t blockBufferSize;
    size_t entryOffset;
    size_t entrySize;
    // The dictionary of the last streamed block (format/entry_stream.h), for
    // the next one. Never held while a block decodes whole: ExtractEntry
    // frees it first.
    SpareDictionary spare;
};

// Capped heap allocators (limit kProgramAllocationLimit), file stream and
// look-ahead vtables; no buffer yet.
void PrepareArchiveReader(ArchiveReader *reader);

// Opens the package file for reading (others may read, not write).
WRes OpenArchiveFile(ArchiveReader *reader, const ArchivePathChar *path);

// Positions the file at an absolute offset from its start.
WRes SeekArchiveStart(ArchiveReader *reader, uint64_t offset);

// Takes the kLookAheadBytes look-ahead buffer and attaches it, emptied.
SRes AttachLookAhead(ArchiveReader *reader);

// SzArEx_Init/SzArEx_Open at the file's current position, then empties the
// block cache. Call SzArEx_Init alone (through this header's
// InitEmptyDatabase) when an earlier step failed.
SRes OpenArchiveDatabase(ArchiveReader *reader);
void InitEmptyDatabase(ArchiveReader *reader);

UInt32 EntryCount(const ArchiveReader *reader);

// Name length in UTF-16 units including the NUL.
size_t GetEntryNameLength(const ArchiveReader *reader, UInt32 index);

// Copies the name and its NUL; the caller has checked the length.
void CopyEntryName(const ArchiveReader *reader, UInt32 index, UInt16 *destination);

// Frees the spare dictionary, resets entryOffset/entrySize, then
// SzArEx_Extract with the block cache.
SRes ExtractEntry(ArchiveReader *reader, UInt32 index);

bool EntryIsDirectory(const ArchiveReader *reader, UInt32 index);
UInt64 EntrySize(const ArchiveReader *reader, UInt32 index);
bool EntryHasWriteTime(const ArchiveReader *reader, UInt32 index);
bool EntryHasAttributes(const ArchiveReader *reader, UInt32 index);

// The stored write time in 100-ns units since 1601 (a FILETIME's value);
// only when EntryHasWriteTime.
UInt64 EntryWriteTime(const ArchiveReader *reader, UInt32 index);

// The stored Windows attributes; only when EntryHasAttributes.
UInt32 EntryAttributes(const ArchiveReader *reader, UInt32 index);

// Archivers on Unix set bit 0x8000 and keep the file's mode in the high 16
// bits of the attribute word; Windows must see only its own bits then.
constexpr UInt32 kUnixModeFlag = 0x8000;
bool HasUnixModeBits(UInt32 storedAttributes);
// The stored word as Windows attributes: the low 15 bits when the high bits
// carry a Unix mode, else the word as stored.
UInt32 WindowsAttributes(UInt32 storedAttributes);

// Gives back the block ExtractEntry keeps for the entries after it, for a
// walk that has moved on to a block decoded in pieces; asked for an entry
// of that block again, ExtractEntry decodes it again.
void ReleaseBlockCache(ArchiveReader *reader);

// Release step 1: gives the block buffer (when the database opened) and the
// spare dictionary back.
void ReleaseBlockBuffer(ArchiveReader *reader);

// Release steps 2 to 4: database, look-ahead buffer, package file. Runs
// ReleaseBlockBuffer first when it has not run. Safe from every state.
void ReleaseArchiveReader(ArchiveReader *reader);
