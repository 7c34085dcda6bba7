/*
 * Reads a 7z archive through the LZMA SDK, keeping all state in the caller's ArchiveReader. File
 * bytes pass from inStream through lookStream to the SDK, which parses them into db and decodes
 * whole blocks into blockBuffer. The SDK's memory requests go through the reader's own two
 * allocators, which cap each request. A decoded block stays cached for the entries that share it,
 * and the release functions clear what they free, so they may run again.
 */
#include "format/archive_reader.h"

#include <stddef.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// The process heap, as the rest of the program uses: the start-up program
// imports no C-library allocator.
void *HeapBlock(size_t size) {
    return HeapAlloc(GetProcessHeap(), 0, size);
}

// Null is accepted because the release functions pass on buffers that may never have been taken.
void FreeBlock(ISzAllocPtr, void *address) {
    if (address) {
        HeapFree(GetProcessHeap(), 0, address);
    }
}
#else
void *HeapBlock(size_t size) {
    return SzAlloc(nullptr, size);
}

void FreeBlock(ISzAllocPtr allocator, void *address) {
    SzFree(allocator, address);
}
#endif

// Refuses one oversized request, not a large total. With a limit of 0x80000000, a request of
// exactly that size goes to the heap, while 0x80000001 gives null and is recorded. A null from the
// heap itself leaves refusedAllocation as it was, which tells exhausted memory from a refused
// size.
void *AllocateCapped(ArchiveReader *reader, size_t size) {
    if (size > reader->allocationLimit) {
        if (size > reader->refusedAllocation) {
            reader->refusedAllocation = size;
        }
        return nullptr;
    }
    // An empty request gets no block, as from the SDK's own allocator.
    return size == 0 ? nullptr : HeapBlock(size);
}

// The SDK passes the allocator's own address back; both live inside the
// reader, which is found from it.
void *AllocateMain(ISzAllocPtr allocator, size_t size) {
    // Subtracting the field's offset turns the allocator's address into the reader's. This
    // function may therefore be installed in allocMain only; in allocTemp it would compute a wrong
    // reader.
    return AllocateCapped(reinterpret_cast<ArchiveReader *>(
                              reinterpret_cast<char *>(const_cast<ISzAlloc *>(allocator)) -
                              offsetof(ArchiveReader, allocMain)),
                          size);
}

void *AllocateTemp(ISzAllocPtr allocator, size_t size) {
    return AllocateCapped(reinterpret_cast<ArchiveReader *>(
                              reinterpret_cast<char *>(const_cast<ISzAlloc *>(allocator)) -
                              offsetof(ArchiveReader, allocTemp)),
                          size);
}

}  // namespace

void PrepareArchiveReader(ArchiveReader *reader) {
    // Pointers held from an earlier walk are forgotten here, not freed, so a reader in use must be
    // released first.
    memset(reader, 0, sizeof *reader);
    // Both allocators draw on the same heap: the walks need no separate
    // arena for the reader's temporary buffers.
    reader->allocMain.Alloc = AllocateMain;
    reader->allocMain.Free = FreeBlock;
    reader->allocTemp.Alloc = AllocateTemp;
    reader->allocTemp.Free = FreeBlock;
    reader->allocationLimit = kProgramAllocationLimit;
    reader->refusedAllocation = 0;
    FileInStream_CreateVTable(&reader->inStream);
    File_Construct(&reader->inStream.file);
    LookToRead2_CreateVTable(&reader->lookStream, 0);
    reader->lookStream.buf = nullptr;
    reader->lookStream.bufSize = 0;
    // An empty database lets SzArEx_Free run even if no archive is ever opened.
    SzArEx_Init(&reader->db);
    reader->databaseOpen = false;
    reader->blockIndex = kNoBlock;
    reader->blockBuffer = nullptr;
    reader->blockBufferSize = 0;
}

WRes OpenArchiveFile(ArchiveReader *reader, const ArchivePathChar *path) {
#ifdef _WIN32
    return InFile_OpenW(&reader->inStream.file, path);
#else
    return InFile_Open(&reader->inStream.file, path);
#endif
}

WRes SeekArchiveStart(ArchiveReader *reader, uint64_t offset) {
    // File_Seek writes the resulting position back through its pointer, hence the local copy.
    Int64 position = static_cast<Int64>(offset);
    return File_Seek(&reader->inStream.file, &position, SZ_SEEK_SET);
}

SRes AttachLookAhead(ArchiveReader *reader) {
    Byte *buffer = static_cast<Byte *>(ISzAlloc_Alloc(&reader->allocMain, kLookAheadBytes));
    if (!buffer) {
        return SZ_ERROR_MEM;
    }
    reader->lookStream.buf = buffer;
    reader->lookStream.bufSize = kLookAheadBytes;
    // This pointer leads into the reader itself, so the reader must not be copied or moved from
    // here on.
    reader->lookStream.realStream = &reader->inStream.vt;
    LookToRead2_INIT(&reader->lookStream);
    return SZ_OK;
}

void InitEmptyDatabase(ArchiveReader *reader) {
    SzArEx_Init(&reader->db);
}

SRes OpenArchiveDatabase(ArchiveReader *reader) {
    SzArEx_Init(&reader->db);
    SRes result =
        SzArEx_Open(&reader->db, &reader->lookStream.vt, &reader->allocMain, &reader->allocTemp);
    if (result != SZ_OK) {
        return result;
    }
    reader->databaseOpen = true;
    reader->blockIndex = kNoBlock;
    reader->blockBuffer = nullptr;
    reader->blockBufferSize = 0;
    return SZ_OK;
}

UInt32 EntryCount(const ArchiveReader *reader) {
    return reader->db.NumFiles;
}

size_t GetEntryNameLength(const ArchiveReader *reader, UInt32 index) {
    // With a null destination the SDK only reports the length.
    return SzArEx_GetFileNameUtf16(&reader->db, index, nullptr);
}

void CopyEntryName(const ArchiveReader *reader, UInt32 index, UInt16 *destination) {
    SzArEx_GetFileNameUtf16(&reader->db, index, destination);
}

SRes ExtractEntry(ArchiveReader *reader, UInt32 index) {
    reader->entryOffset = 0;
    reader->entrySize = 0;
    // A spare is left only by a streamed block: the walk has moved on.
    ReleaseSpareDictionary(&reader->spare, &reader->allocMain);
    // On success the entry's bytes start at blockBuffer + entryOffset and run for entrySize. If a
    // block holds entries of 10 and 20 bytes, asking for the second after the first decodes
    // nothing and gives offset 10, size 20. The bytes last only until another block is decoded or
    // the cache is released.
    return SzArEx_Extract(&reader->db, &reader->lookStream.vt, index, &reader->blockIndex,
                          &reader->blockBuffer, &reader->blockBufferSize, &reader->entryOffset,
                          &reader->entrySize, &reader->allocMain, &reader->allocTemp);
}

bool EntryIsDirectory(const ArchiveReader *reader, UInt32 index) {
    return SzArEx_IsDir(&reader->db, index);
}

UInt64 EntrySize(const ArchiveReader *reader, UInt32 index) {
    return SzArEx_GetFileSize(&reader->db, index);
}

bool EntryHasWriteTime(const ArchiveReader *reader, UInt32 index) {
    return SzBitWithVals_Check(&reader->db.MTime, index);
}

bool EntryHasAttributes(const ArchiveReader *reader, UInt32 index) {
    return SzBitWithVals_Check(&reader->db.Attribs, index);
}

UInt64 EntryWriteTime(const ArchiveReader *reader, UInt32 index) {
    const CNtfsFileTime &stored = reader->db.MTime.Vals[index];
    // High is widened before the shift, since its 32 bits would otherwise be lost. High 1 and Low
    // 2 give 4294967298.
    return static_cast<UInt64>(stored.High) << 32 | stored.Low;
}

UInt32 EntryAttributes(const ArchiveReader *reader, UInt32 index) {
    return reader->db.Attribs.Vals[index];
}

bool HasUnixModeBits(UInt32 storedAttributes) {
    // The flag alone proves nothing, as 0x8000 is also a Windows attribute (integrity stream); a
    // non-zero high half is needed too.
    return (storedAttributes & kUnixModeFlag) != 0 && (storedAttributes >> 16) != 0;
}

UInt32 WindowsAttributes(UInt32 storedAttributes) {
    // 0x81A48020 becomes 0x20, while 0x8020 has an empty high half and stays whole.
    return HasUnixModeBits(storedAttributes) ? storedAttributes & (kUnixModeFlag - 1)
                                             : storedAttributes;
}

// Leaves databaseOpen set, unlike ReleaseBlockBuffer, so the walk can go on. Index, pointer and
// size are reset together so that no later extraction takes the freed buffer for a decoded block.
void ReleaseBlockCache(ArchiveReader *reader) {
    ISzAlloc_Free(&reader->allocMain, reader->blockBuffer);
    reader->blockBuffer = nullptr;
    reader->blockBufferSize = 0;
    reader->blockIndex = kNoBlock;
}

void ReleaseBlockBuffer(ArchiveReader *reader) {
    ReleaseSpareDictionary(&reader->spare, &reader->allocMain);
    if (reader->databaseOpen) {
        ISzAlloc_Free(&reader->allocMain, reader->blockBuffer);
        // Clearing the flag keeps the second call, made by ReleaseArchiveReader, from freeing
        // again.
        reader->databaseOpen = false;
    }
    reader->blockBuffer = nullptr;
    reader->blockBufferSize = 0;
    reader->blockIndex = kNoBlock;
}

void ReleaseArchiveReader(ArchiveReader *reader) {
    ReleaseBlockBuffer(reader);
    // The database and the look-ahead buffer came from allocMain, so they must go back through it
    // while the reader still exists.
    SzArEx_Free(&reader->db, &reader->allocMain);
    ISzAlloc_Free(&reader->allocMain, reader->lookStream.buf);
    reader->lookStream.buf = nullptr;
    reader->lookStream.bufSize = 0;
    File_Close(&reader->inStream.file);
}
