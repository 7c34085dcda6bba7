/*
 * Cuts the forward-only output of a block stream into single entries. BeginEntryStream moves the
 * block to the entry's first byte, ReadEntryStream counts `remaining` down while it updates the
 * CRC, and FinishEntryStream closes the block once it is drained. The block stays open between
 * entries, so reading them in stored order needs one pass; stepping back means decoding the block
 * from its start again. InitEntryStream must come before the stream's first use.
 */
#include "format/entry_stream.h"

#include "7zCrc.h"
#include "format/checksum.h"

void InitEntryStream(EntryStream *stream) {
    InitBlockStream(&stream->block);
    stream->blockIndex = kNoBlock;
    stream->spare = nullptr;
    stream->remaining = 0;
    stream->checkCrc = false;
    stream->crc = 0;
    stream->expectedCrc = 0;
}

bool EntryCanStream(const ArchiveReader *reader, UInt32 index) {
    const UInt32 block = reader->db.FileToFolder[index];
    return block != kNoBlock && BlockCanStream(&reader->db.db, block);
}

// The entry must have a block, which EntryCanStream tells: the block number is used as an index at
// once.
SRes BeginEntryStream(EntryStream *stream, ArchiveReader *reader, UInt32 index) {
    const CSzArEx &db = reader->db;
    const UInt32 block = db.FileToFolder[index];
    // If the block's first entry starts at 1000 and this one at 1300, the offset is 300; with 100
    // bytes delivered so far, the loop below drops 200.
    const UInt64 offset = db.UnpackPositions[index] - db.UnpackPositions[db.FolderToFile[block]];
    const UInt64 size = SzArEx_GetFileSize(&db, index);
    stream->remaining = 0;
    if (stream->blockIndex != block || stream->block.delivered > offset) {
        stream->spare = &reader->spare;
        CloseBlockStream(&stream->block, stream->spare);
        // Cleared before the open, so that after a failure the next call does not take the block
        // for an open one.
        stream->blockIndex = kNoBlock;
        // A whole block kept for entries of another chain goes before the
        // dictionary comes: the walk reads each block's entries together.
        ReleaseBlockCache(reader);
        RINOK(OpenBlockStream(&stream->block, &db, block, &reader->lookStream.vt,
                              &reader->allocMain, stream->spare))
        stream->blockIndex = block;
    }
    // The first test keeps the subtraction from wrapping, which a sum of offset and size could do.
    if (offset > stream->block.unpackSize || size > stream->block.unpackSize - offset) {
        return SZ_ERROR_FAIL;
    }
    // Only a hand-made archive leaves bytes between two entries.
    while (stream->block.delivered < offset) {
        const Byte *data;
        size_t length;
        const UInt64 gap = offset - stream->block.delivered;
        RINOK(ReadBlockStream(
            &stream->block, gap < kBlockStreamPiece ? static_cast<size_t>(gap) : kBlockStreamPiece,
            &data, &length))
    }
    stream->remaining = size;
    stream->checkCrc = SzBitWithVals_Check(&db.CRCs, index);
    stream->expectedCrc = stream->checkCrc ? db.CRCs.Vals[index] : 0;
    stream->crc = CRC_INIT_VAL;
    return SZ_OK;
}

SRes ReadEntryStream(EntryStream *stream, size_t most, const Byte **data, size_t *length) {
    *data = nullptr;
    *length = 0;
    if (stream->remaining == 0) {
        return SZ_OK;
    }
    if (most > stream->remaining) {
        most = static_cast<size_t>(stream->remaining);
    }
    RINOK(ReadBlockStream(&stream->block, most, data, length))
    if (*length == 0) {
        // The block ended before the entry did; without an error, a caller that reads until
        // nothing remains would never finish.
        return SZ_ERROR_DATA;
    }
    stream->remaining -= *length;
    if (stream->checkCrc) {
        stream->crc = UpdateChecksum(stream->crc, *data, *length);
        if (stream->remaining == 0 && CRC_GET_DIGEST(stream->crc) != stream->expectedCrc) {
            *length = 0;
            // `remaining` is 0 by now, so the error comes once: another read returns SZ_OK with no
            // bytes.
            return SZ_ERROR_CRC;
        }
    }
    return SZ_OK;
}

void FinishEntryStream(EntryStream *stream) {
    // An entry that ends at byte 300 of a 500-byte block leaves the block open for the next entry.
    if (stream->remaining == 0 && stream->block.delivered == stream->block.unpackSize) {
        CloseBlockStream(&stream->block, stream->spare);
        stream->blockIndex = kNoBlock;
    }
}

UInt64 EntryStreamRemaining(const EntryStream *stream) {
    return stream->remaining;
}

void CloseEntryStream(EntryStream *stream) {
    CloseBlockStream(&stream->block);
    stream->blockIndex = kNoBlock;
    stream->remaining = 0;
}
