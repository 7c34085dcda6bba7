// An entry's bytes in pieces, from the block stream of its block: the walk
// opens each streaming block once and reads its entries in stored order.
#pragma once

#include "format/archive_reader.h"
#include "format/block_stream.h"

struct EntryStream {
    BlockStream block;
    UInt32 blockIndex;        // kNoBlock while none is open
    SpareDictionary *spare;  // the reader's, where a closed block's dictionary waits
    UInt64 remaining;
    bool checkCrc;
    UInt32 crc;
    UInt32 expectedCrc;
};

// The empty state; CloseEntryStream is safe from here.
void InitEntryStream(EntryStream *stream);

// True when the entry has bytes and its block's chain streams.
bool EntryCanStream(const ArchiveReader *reader, UInt32 index);

// Makes the entry's bytes the next to read, opening its block when another
// one (or none) is open; the reader's whole-block cache is given back
// first (ReleaseBlockCache), and the block takes the reader's spare
// dictionary where it fits. The codes of OpenBlockStream and ReadBlockStream.
SRes BeginEntryStream(EntryStream *stream, ArchiveReader *reader, UInt32 index);

// The entry's next 1 to `most` bytes; none once all were read. With its last
// byte the entry's CRC is checked: SZ_ERROR_CRC then, and that last piece is
// withheld. Otherwise the codes of ReadBlockStream.
SRes ReadEntryStream(EntryStream *stream, size_t most, const Byte **data, size_t *length);

// After the entry's last piece has been used: closes the block when it has
// nothing left to hand out. Its dictionary becomes the reader's spare for
// the next streamed block; a block decoded whole frees it first.
void FinishEntryStream(EntryStream *stream);

UInt64 EntryStreamRemaining(const EntryStream *stream);

// Closes the block and frees its dictionary; the reader's spare stays the
// reader's to release.
void CloseEntryStream(EntryStream *stream);
