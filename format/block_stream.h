// One block of a 7z archive decoded in pieces through a dictionary of
// min(dictionary, block size) bytes, for the chains that allow it: LZMA or
// LZMA2 alone, or either behind one branch converter or Delta. Other chains
// (BCJ2, copy) go through SzArEx_Extract, which holds the whole block; its
// decoder, the SDK's SzAr_DecodeFolder (7z.h), is built here on the same
// coders and takes every chain of the SDK's reader except PPMd (refused as
// unsupported, as the SDK without PPMd does). Portable: the start-up program
// and the packager share it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "7z.h"
#include "Bra.h"
#include "Delta.h"
#include "Lzma2Dec.h"
#include "LzmaDec.h"

// Largest piece one read hands out.
constexpr size_t kBlockStreamPiece = 1 << 20;
// The branch converters' buffer, which a filtered block's pieces come from:
// small enough that the bytes are still in the processor's cache when they
// are converted and written (a 1 MiB buffer made a filtered 500 MB payload
// 15% slower under Wine).
constexpr size_t kFilterBufferBytes = size_t{1} << 16;

// A closed block's dictionary, kept for the next block that fits in it: its
// pages are the process's already, where new memory costs a page fault and
// the zeroing of each page on first use (under Wine a tenth of the time of
// a payload of a few blocks went there).
struct SpareDictionary {
    Byte *buffer;
    size_t size;
};

struct BlockStream {
    ILookInStreamPtr input;
    ISzAllocPtr alloc;
    bool lzma2;
    CLzmaDec lzma;
    CLzma2Dec lzma2Decoder;
    Byte *dictionary;
    size_t dictionarySize;      // what the block uses of it
    size_t dictionaryCapacity;  // its size, larger when it was a spare
    UInt32 filter;                     // method id of the converter, kNoFilter when none
    z7_Func_BranchConv branchConvert;  // the RISC converters; x86 and Delta have their own
    UInt32 filterPc;
    UInt32 x86State;
    unsigned deltaDistance;
    Byte deltaState[DELTA_STATE_SIZE];
    // Converter buffer: [start, converted) is ready, [converted, fill) waits
    // for the bytes that follow it.
    Byte *filterBuffer;
    size_t filterStart;
    size_t filterConverted;
    size_t filterFill;
    UInt64 unpackSize;
    UInt64 decoded;    // bytes out of the LZMA decoder
    UInt64 delivered;  // bytes handed to the caller
    UInt64 packRemaining;
    bool checkBlockCrc;
    UInt32 blockCrc;
    UInt32 expectedBlockCrc;
    // Decoding ahead (the Windows build): a thread of the block's own fills
    // the dictionary behind the reader, which takes what it has published.
    // It stops at each entry's end (`entryPositions`: where the block's
    // entries start in the archive's unpacked bytes, one more than
    // `entryCount`), so that a damaged entry fails as it would without it.
    // Counts go between the two as their low 32 bits.
    void *aheadThread;  // null: the dictionary fills on the reader's thread
    void *decodedMore;  // events: the thread has published more or ended,
    void *readMore;     // the reader has taken more or wants the end
    UInt32 published;
    UInt32 taken;
    int aheadEnded;  // the thread's result + 1 once it has ended
    int aheadStop;
    int readerWaits;
    int decoderWaits;
    size_t readPosition;
    const UInt64 *entryPositions;
    UInt32 entryCount;
};

constexpr UInt32 kNoFilter = 0xFFFFFFFF;

// Blocks of more unpacked bytes than this decode ahead on a thread of
// their own (the Windows build): below it, starting the thread costs more
// than the overlap gives. Tests lower it.
extern UInt64 blockStreamAheadLeast;

// True when the block's chain is one BlockStream decodes.
bool BlockCanStream(const CSzAr *archive, UInt32 block);

// Bytes BlockStream allocates for the block (dictionary, probabilities,
// converter buffer); 0 when the block cannot stream.
UInt64 BlockStreamMemory(const CSzAr *archive, UInt32 block);

// The empty state; CloseBlockStream is safe from here.
void InitBlockStream(BlockStream *stream);

// Allocates the decoder for `block` and positions the input at its packed
// data. With `spare`, its dictionary is taken when the block fits in it,
// and freed first when not. SZ_ERROR_MEM, SZ_ERROR_UNSUPPORTED (props), or a
// seek error; on failure nothing stays allocated.
SRes OpenBlockStream(BlockStream *stream, const CSzArEx *db, UInt32 block, ILookInStreamPtr input,
                     ISzAllocPtr alloc, SpareDictionary *spare = nullptr);

// Hands out the next 1 to `most` decoded bytes (fewer where the dictionary
// wraps, from a filtered block's buffer and at the block's end; none once
// it is reached); `data` stays valid until the next call.
// SZ_ERROR_DATA for a damaged stream, SZ_ERROR_CRC when the block's own CRC
// differs (found with its last byte), or the input's error.
SRes ReadBlockStream(BlockStream *stream, size_t most, const Byte **data, size_t *length);

// The Windows build: makes the calling thread, one started for other work
// and free now, the open block's thread that decodes ahead (as one of its
// own would be, were it large enough). False when the block has one or the
// thread's handle and the events cannot be had. The reader sees the
// thread from the return on; RunDecodeAhead then decodes until the block's
// end or its close, and the thread must end soon after, as the close
// waits for that.
bool DecodeAheadHere(BlockStream *stream);
void RunDecodeAhead(BlockStream *stream);

// Frees what OpenBlockStream took, but for the dictionary when `spare` is
// given: that goes there, in place of what the spare held. Leaves the empty
// state.
void CloseBlockStream(BlockStream *stream, SpareDictionary *spare = nullptr);

// Frees the spare's dictionary; the spare is empty then.
void ReleaseSpareDictionary(SpareDictionary *spare, ISzAllocPtr alloc);
