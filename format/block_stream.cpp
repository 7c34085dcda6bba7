#include "format/block_stream.h"

#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include "7zCrc.h"
#include "format/checksum.h"
#include "Bcj2.h"
#include "Bra.h"
#include "CpuArch.h"

namespace {

constexpr UInt32 kMethodCopy = 0;
constexpr UInt32 kMethodLzma = 0x30101;
constexpr UInt32 kMethodLzma2 = 0x21;
constexpr UInt32 kMethodBcj2 = 0x303011B;
constexpr UInt32 kMethodDelta = 3;
constexpr UInt32 kMethodX86 = 0x3030103;
constexpr UInt32 kMethodPpc = 0x3030205;
constexpr UInt32 kMethodIa64 = 0x3030401;
constexpr UInt32 kMethodArm = 0x3030501;
constexpr UInt32 kMethodArmThumb = 0x3030701;
constexpr UInt32 kMethodSparc = 0x3030805;
constexpr UInt32 kMethodArm64 = 0xa;
constexpr UInt32 kMethodRiscV = 0xb;

// LzmaDec's probability count before the literal coders.
constexpr UInt64 kBaseProbabilities = 1984;
constexpr unsigned kLzma2LiteralBits = 4;  // LZMA2 allows lc + lp <= 4
// An upper bound for one look at the input. The stream may answer with less, so the loops below
// work with the size they get back.
constexpr size_t kLookBytes = 1 << 18;

// The props pointer marks the start of the block's whole coder record, not of one coder's props:
// each coder adds its own PropsOffset. It points into the archive's data, so a Chain must not
// outlive the archive.
struct Chain {
    CSzFolder folder;
    const Byte *props;
};

// The block's coder chain; SzGetNextFolderItem's code, or SZ_ERROR_FAIL when
// the chain does not fit the block's records.
SRes ReadChain(const CSzAr *archive, UInt32 block, Chain *chain) {
    CSzData data;
    chain->props = archive->CodersData + archive->FoCodersOffsets[block];
    data.Data = chain->props;
    // The offset table has one entry more than there are blocks, so the last block can read its
    // end too. The block number itself is not checked here. The parser advances data, and bytes
    // left over afterwards mean that the record and its recorded length disagree.
    data.Size = archive->FoCodersOffsets[block + 1] - archive->FoCodersOffsets[block];
    RINOK(SzGetNextFolderItem(&chain->folder, &data))
    return data.Size == 0 && chain->folder.UnpackStream == archive->FoToMainUnpackSizeIndex[block]
               ? SZ_OK
               : SZ_ERROR_FAIL;
}

// A coder that turns one packed stream into bytes: copy, LZMA or LZMA2.
bool IsFirstCoder(const CSzCoderInfo &coder) {
    return coder.NumStreams == 1 &&
           (coder.MethodID == kMethodCopy || coder.MethodID == kMethodLzma ||
            coder.MethodID == kMethodLzma2);
}

// LZMA or LZMA2 with props of their size: what decodes through a dictionary.
bool IsDictionaryCoder(const CSzCoderInfo &coder) {
    // Copy is left out on purpose: it has no dictionary to hand pieces from, so a copied block
    // goes through the whole-block path.
    if (coder.NumStreams != 1) {
        return false;
    }
    if (coder.MethodID == kMethodLzma2) {
        return coder.PropsSize == 1;
    }
    return coder.MethodID == kMethodLzma && coder.PropsSize == LZMA_PROPS_SIZE;
}

struct BranchConverter {
    UInt32 method;
    z7_Func_BranchConv convert;
    UInt32 startAlignment;  // a start address in the props must be a multiple; 0: none allowed
};

// Delta and x86 are absent because their functions carry state from call to call and take other
// arguments; Convert calls them by name.
const BranchConverter kBranchConverters[] = {
    {kMethodPpc, z7_BranchConv_PPC_Dec, 0},     {kMethodIa64, z7_BranchConv_IA64_Dec, 0},
    {kMethodArm, z7_BranchConv_ARM_Dec, 0},     {kMethodArmThumb, z7_BranchConv_ARMT_Dec, 0},
    {kMethodSparc, z7_BranchConv_SPARC_Dec, 0}, {kMethodArm64, z7_BranchConv_ARM64_Dec, 4},
    {kMethodRiscV, z7_BranchConv_RISCV_Dec, 2},
};

const BranchConverter *FindBranchConverter(UInt32 method) {
    for (const BranchConverter &converter : kBranchConverters) {
        if (converter.method == method) {
            return &converter;
        }
    }
    return nullptr;
}

bool IsFilterMethod(UInt32 method) {
    return method == kMethodDelta || method == kMethodX86 || FindBranchConverter(method);
}

// The converter's start address and function (none for x86 and Delta), or
// false for props it does not take. The method is one IsFilterMethod takes.
bool FilterStart(const CSzCoderInfo &coder, const Byte *props, UInt32 *pc,
                 z7_Func_BranchConv *convert) {
    *pc = 0;
    *convert = nullptr;
    if (coder.MethodID == kMethodDelta) {
        return coder.PropsSize == 1;
    }
    const BranchConverter *converter = FindBranchConverter(coder.MethodID);
    if (converter) {
        *convert = converter->convert;
        // A start address is optional and read as four little-endian bytes. For ARM64, 0x1000 is
        // accepted and 0x1002 is refused, while RISC-V takes both. Four bytes given to a converter
        // with alignment 0 fall through to the last test and are refused.
        if (converter->startAlignment != 0 && coder.PropsSize == 4) {
            *pc = GetUi32(props + coder.PropsOffset);
            return *pc % converter->startAlignment == 0;
        }
    }
    return coder.PropsSize == 0;
}

// One or two coders over the block's one packed stream, the second a
// converter of the first one's output.
bool IsSimpleChain(const CSzFolder &f) {
    if (f.NumPackStreams != 1 || f.PackStreams[0] != 0) {
        return false;
    }
    if (f.NumCoders == 1) {
        return f.NumBonds == 0;
    }
    // The bond says that input 1, the second coder's, takes output 0, the first coder's. The first
    // coder's method is not looked at here; the callers check it.
    return f.NumCoders == 2 && f.Coders[1].NumStreams == 1 && f.NumBonds == 1 &&
           f.Bonds[0].InIndex == 1 && f.Bonds[0].OutIndex == 0 &&
           IsFilterMethod(f.Coders[1].MethodID);
}

// BCJ2 as 7-Zip writes it: coders 0 to 2 decode the main, call and jump
// streams (packed streams 3, 2 and 0), packed stream 1 is the range coder's.
bool IsBcj2Chain(const CSzFolder &f) {
    // Inputs are numbered through the chain: coders 0 to 2 own inputs 0 to 2 and BCJ2 owns 3 to 6.
    // The table gives the input each packed stream feeds, so packed stream 0 goes to coder 2 and
    // packed stream 1 straight to BCJ2's last input.
    static const Byte kPackStreams[] = {2, 6, 1, 0};
    // Pairs of input and output: BCJ2's inputs 5, 4 and 3 take the outputs of coders 0, 1 and 2.
    // Coder 2 therefore supplies BCJ2's first input.
    static const Byte kBonds[] = {5, 0, 4, 1, 3, 2};
    if (f.NumCoders != 4 || !IsFirstCoder(f.Coders[1]) || !IsFirstCoder(f.Coders[2]) ||
        f.Coders[3].MethodID != kMethodBcj2 || f.Coders[3].NumStreams != 4 ||
        f.NumPackStreams != 4 || f.NumBonds != 3) {
        return false;
    }
    for (unsigned i = 0; i < 4; ++i) {
        if (f.PackStreams[i] != kPackStreams[i]) {
            return false;
        }
    }
    for (unsigned i = 0; i < 3; ++i) {
        if (f.Bonds[i].InIndex != kBonds[2 * i] || f.Bonds[i].OutIndex != kBonds[2 * i + 1]) {
            return false;
        }
    }
    return true;
}

bool StreamableChain(const Chain &chain) {
    const CSzFolder &f = chain.folder;
    if (!IsDictionaryCoder(f.Coders[0]) || !IsSimpleChain(f)) {
        return false;
    }
    UInt32 pc;
    z7_Func_BranchConv convert;
    // The converter's props are tried here, with the results thrown away, so that OpenBlockStream
    // can set the converter up later without a failure to handle.
    return f.NumCoders == 1 || FilterStart(f.Coders[1], chain.props, &pc, &convert);
}

UInt32 Lzma2Dictionary(Byte prop) {
    // Even props give a power of two and odd ones one and a half times that: 0 gives 2 << 11 =
    // 4096, 1 gives 3 << 11 = 6144, and 39 gives 3 << 30, the last that fits the shift.
    return prop >= 40 ? 0xFFFFFFFF : (UInt32{2} | (prop & 1u)) << (prop / 2 + 11);
}

// Dictionary and probability bytes of the main coder; false for bad props.
bool MainCoderNeed(const Chain &chain, UInt64 unpackSize, UInt64 *dictionary,
                   UInt64 *probabilities) {
    // Reads the props without checking their size, so the chain must have passed StreamableChain
    // first.
    const CSzCoderInfo &coder = chain.folder.Coders[0];
    const Byte *props = chain.props + coder.PropsOffset;
    UInt64 wanted;
    unsigned literalBits;
    if (coder.MethodID == kMethodLzma2) {
        if (props[0] > 40) {
            return false;
        }
        wanted = Lzma2Dictionary(props[0]);
        // An LZMA2 stream may change lc and lp between chunks, so the room is counted for the
        // largest sum. That makes 1984 + (768 << 4) = 14272 probabilities; an LZMA coder with lc 3
        // and lp 0 needs 8128.
        literalBits = kLzma2LiteralBits;
    } else {
        CLzmaProps decoded;
        if (LzmaProps_Decode(&decoded, props, LZMA_PROPS_SIZE) != SZ_OK) {
            return false;
        }
        wanted = decoded.dicSize;
        literalBits = decoded.lc + decoded.lp;
    }
    *dictionary = wanted < unpackSize ? wanted : unpackSize;
    // No match reaches back past the block's first byte, so a dictionary of the block's size is
    // enough: 64 MiB declared for a 1 MiB block becomes 1 MiB. An empty block would leave 0, for
    // which an allocator may return null, and OpenBlockStream would take that for lack of memory.
    if (*dictionary == 0) {
        *dictionary = 1;
    }
    *probabilities = (kBaseProbabilities + (UInt64{0x300} << literalBits)) * sizeof(CLzmaProb);
    return true;
}

CLzmaDec *Core(BlockStream *stream) {
    // The LZMA2 decoder contains an LZMA decoder, so position and dictionary are found in the same
    // fields for both. AllocateCoder must have set the lzma2 flag before.
    return stream->lzma2 ? &stream->lzma2Decoder.decoder : &stream->lzma;
}

// Allocates the probabilities of the LZMA or LZMA2 coder.
SRes AllocateCoder(BlockStream *stream, const CSzCoderInfo &coder, const Byte *props,
                   ISzAllocPtr alloc) {
    props += coder.PropsOffset;
    stream->lzma2 = coder.MethodID == kMethodLzma2;
    if (!stream->lzma2) {
        return LzmaDec_AllocateProbs(&stream->lzma, props, coder.PropsSize, alloc);
    }
    return coder.PropsSize == 1 ? Lzma2Dec_AllocateProbs(&stream->lzma2Decoder, props[0], alloc)
                                : SZ_ERROR_DATA;
}

void AttachDictionary(BlockStream *stream, Byte *dictionary, size_t size) {
    // Runs after AllocateCoder, which gets the probabilities but no dictionary. The Init calls put
    // the position back to 0, so decoding starts at the buffer's first byte.
    CLzmaDec *core = Core(stream);
    core->dic = dictionary;
    core->dicBufSize = size;
    if (stream->lzma2) {
        Lzma2Dec_Init(&stream->lzma2Decoder);
    } else {
        LzmaDec_Init(&stream->lzma);
    }
}

// The chain's second coder as the stream's converter; false for props it
// does not take.
bool SetUpFilter(BlockStream *stream, const CSzCoderInfo &coder, const Byte *props) {
    stream->filter = coder.MethodID;
    stream->x86State = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
    if (!FilterStart(coder, props, &stream->filterPc, &stream->branchConvert)) {
        return false;
    }
    if (stream->filter == kMethodDelta) {
        // The stored byte is the distance less one: 0 means a distance of 1 and 3 means 4, so a
        // distance of 0 cannot occur.
        stream->deltaDistance = props[coder.PropsOffset] + 1u;
        Delta_Init(stream->deltaState);
    }
    return true;
}

// Decodes exactly `count` bytes at the dictionary's position, which has
// room for them, after the block's first `before`. The end checks mirror
// the SDK's whole-block decoders.
SRes DecodeStep(BlockStream *stream, UInt64 before, size_t count) {
    CLzmaDec *core = Core(stream);
    const SizeT limit = core->dicPos + count;
    const bool last = before + count == stream->unpackSize;
    const ELzmaFinishMode mode = last ? LZMA_FINISH_END : LZMA_FINISH_ANY;
    for (;;) {
        const void *input = nullptr;
        size_t available = kLookBytes;
        if (available > stream->packRemaining) {
            available = static_cast<size_t>(stream->packRemaining);
        }
        RINOK(ILookInStream_Look(stream->input, &input, &available))
        SizeT consumed = available;
        const SizeT reached = core->dicPos;
        ELzmaStatus status;
        const Byte *bytes = static_cast<const Byte *>(input);
        SRes result = stream->lzma2 ? Lzma2Dec_DecodeToDic(&stream->lzma2Decoder, limit, bytes,
                                                           &consumed, mode, &status)
                                    : LzmaDec_DecodeToDic(&stream->lzma, limit, bytes, &consumed,
                                                          mode, &status);
        stream->packRemaining -= consumed;
        if (result != SZ_OK) {
            return result;
        }
        RINOK(ILookInStream_Skip(stream->input, consumed))
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
            if (core->dicPos != limit || !last || stream->packRemaining != 0) {
                return SZ_ERROR_DATA;
            }
            break;
        }
        if (core->dicPos == limit) {
            if (!last) {
                break;
            }
            if (stream->packRemaining == 0 && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) {
                break;
            }
        }
        if (consumed == 0 && reached == core->dicPos) {
            return SZ_ERROR_DATA;
        }
    }
    return SZ_OK;
}

// How many bytes the next decode at the dictionary's position takes: at
// most `most`, none past the dictionary's end or the block's. A position at
// the dictionary's end goes back to its start first.
size_t NextDecode(BlockStream *stream, UInt64 before, size_t most) {
    CLzmaDec *core = Core(stream);
    if (core->dicPos == core->dicBufSize) {
        core->dicPos = 0;
    }
    size_t count = core->dicBufSize - core->dicPos;
    const UInt64 left = stream->unpackSize - before;
    if (count > left) {
        count = static_cast<size_t>(left);
    }
    return count < most ? count : most;
}

SRes TakeDecodedAhead(BlockStream *stream, size_t most, const Byte **data, size_t *length);

// Decodes up to `most` bytes into the dictionary; they start at *data.
SRes DecodeIntoDictionary(BlockStream *stream, size_t most, const Byte **data, size_t *length) {
    if (stream->aheadThread) {
        return TakeDecodedAhead(stream, most, data, length);
    }
    const size_t count = NextDecode(stream, stream->decoded, most);
    *data = Core(stream)->dic + Core(stream)->dicPos;
    *length = count;
    RINOK(DecodeStep(stream, stream->decoded, count))
    stream->decoded += count;
    return SZ_OK;
}

// Converts `data` in place; returns how many bytes are final (the rest
// waits for the bytes after it).
size_t Convert(BlockStream *stream, Byte *data, size_t size) {
    if (stream->filter == kMethodDelta) {
        Delta_Decode(stream->deltaState, stream->deltaDistance, data, size);
        return size;
    }
    // These functions return the address of the first byte they could not settle, since an
    // instruction may be split at the buffer's end. The x86 state lives in the stream so that the
    // next call continues from it.
    Byte *end = stream->filter == kMethodX86
                    ? z7_BranchConvSt_X86_Dec(data, size, stream->filterPc, &stream->x86State)
                    : stream->branchConvert(data, size, stream->filterPc);
    return static_cast<size_t>(end - data);
}

// Refills the converter buffer until some bytes are final.
SRes RefillFilter(BlockStream *stream) {
    while (stream->filterStart == stream->filterConverted) {
        const size_t waiting = stream->filterFill - stream->filterConverted;
        // The unsettled tail moves to the front so that the bytes decoded next follow it directly.
        // Source and target may overlap, hence memmove.
        memmove(stream->filterBuffer, stream->filterBuffer + stream->filterConverted, waiting);
        stream->filterStart = 0;
        stream->filterConverted = 0;
        stream->filterFill = waiting;
        if (stream->decoded == stream->unpackSize) {
            // The last few bytes stay as they are, as in a whole-block pass.
            stream->filterConverted = waiting;
            return SZ_OK;
        }
        // Decoded bytes are copied out before conversion, because later matches refer to the
        // unconverted bytes in the dictionary.
        const Byte *decoded;
        size_t count;
        RINOK(DecodeIntoDictionary(stream, kFilterBufferBytes - waiting, &decoded, &count))
        memcpy(stream->filterBuffer + waiting, decoded, count);
        stream->filterFill += count;
        size_t final = Convert(stream, stream->filterBuffer, stream->filterFill);
        if (stream->decoded == stream->unpackSize) {
            // Nothing follows to complete the tail, so at the block's end it counts as final
            // unchanged.
            final = stream->filterFill;
        }
        // The address advances by the final bytes alone, because the tail is converted again from
        // the buffer's start: of 100 bytes with 97 final, it grows by 97 and 3 bytes move to the
        // front.
        stream->filterPc += static_cast<UInt32>(final);
        stream->filterConverted = final;
    }
    return SZ_OK;
}

SRes CopyPacked(ILookInStreamPtr input, UInt64 size, Byte *out) {
    while (size > 0) {
        const void *bytes;
        size_t piece = kLookBytes;
        if (piece > size) {
            piece = static_cast<size_t>(size);
        }
        RINOK(ILookInStream_Look(input, &bytes, &piece))
        if (piece == 0) {
            // An empty answer to a request above zero means that the file ended early; without
            // this test the loop would not end.
            return SZ_ERROR_INPUT_EOF;
        }
        memcpy(out, bytes, piece);
        out += piece;
        size -= piece;
        RINOK(ILookInStream_Skip(input, piece))
    }
    return SZ_OK;
}

// Decodes one packed stream through a first coder into `out`, which the
// coder fills exactly (the dictionary is `out` itself).
SRes DecodePackedStream(const CSzCoderInfo &coder, const Byte *props, ILookInStreamPtr input,
                        UInt64 start, UInt64 packSize, Byte *out, size_t size, ISzAllocPtr alloc) {
    RINOK(LookInStream_SeekTo(input, start))
    if (coder.MethodID == kMethodCopy) {
        return packSize == size ? CopyPacked(input, packSize, out) : SZ_ERROR_DATA;
    }
    BlockStream stream;
    InitBlockStream(&stream);
    stream.input = input;
    stream.alloc = alloc;
    stream.unpackSize = size;
    stream.packRemaining = packSize;
    SRes result = AllocateCoder(&stream, coder, props, alloc);
    if (result == SZ_OK) {
        AttachDictionary(&stream, out, size);
        result = DecodeStep(&stream, 0, size);
    }
    CloseBlockStream(&stream);
    return result;
}

// The BCJ2 chain: the three streams of coders 0 to 2 (the main one into the
// end of `out`, the others into `side[1]` and `side[0]`), the range coder's
// stream into `side[2]`, then the BCJ2 pass into `out`.
SRes DecodeBcj2Block(const CSzFolder &f, const Byte *props, const UInt64 *unpackSizes,
                     const UInt64 *packPositions, ILookInStreamPtr input, UInt64 start, Byte *out,
                     size_t outSize, ISzAllocPtr alloc, Byte *side[3]) {
    // The packed stream of each coder, the reverse of the table in IsBcj2Chain: coder 0 reads
    // stream 3, coder 1 stream 2 and coder 2 stream 0.
    static const Byte kPackStream[] = {3, 2, 0};
    size_t sideSizes[3];
    size_t mainSize = 0;
    for (unsigned coder = 0; coder < 3; ++coder) {
        const UInt64 unpackSize = unpackSizes[coder];
        const size_t size = static_cast<size_t>(unpackSize);
        Byte *target;
        if (coder < 2) {
            if (size != unpackSize) {
                return SZ_ERROR_MEM;
            }
            // The buffer is stored in the caller's array at once, so SzAr_DecodeFolder frees it
            // whichever way this function returns. An empty stream may get null without that being
            // an error.
            target = side[1 - coder] = static_cast<Byte *>(ISzAlloc_Alloc(alloc, size));
            if (!target && size != 0) {
                return SZ_ERROR_MEM;
            }
            sideSizes[1 - coder] = size;
        } else {
            if (unpackSize > outSize) {
                return SZ_ERROR_PARAM;
            }
            // The main stream sits at the end of the output so that BCJ2 can write from the front
            // without a further buffer. With 1000 bytes of output, 900 main, 60 call and 40 jump,
            // it starts at 100, and the 100 bytes of addresses fill that gap.
            target = out + (outSize - size);
            mainSize = size;
        }
        const UInt64 *pack = packPositions + kPackStream[coder];
        RINOK(DecodePackedStream(f.Coders[coder], props, input, start + pack[0], pack[1] - pack[0],
                                 target, size, alloc))
    }
    const UInt64 rangeSize = packPositions[2] - packPositions[1];
    sideSizes[2] = static_cast<size_t>(rangeSize);
    if (sideSizes[2] != rangeSize) {
        return SZ_ERROR_MEM;
    }
    side[2] = static_cast<Byte *>(ISzAlloc_Alloc(alloc, sideSizes[2]));
    if (!side[2] && sideSizes[2] != 0) {
        return SZ_ERROR_MEM;
    }
    RINOK(LookInStream_SeekTo(input, start + packPositions[1]))
    RINOK(CopyPacked(input, rangeSize, side[2]))
    if ((sideSizes[0] & 3) != 0 || (sideSizes[1] & 3) != 0 ||
        mainSize + sideSizes[0] + sideSizes[1] != outSize) {
        // The two address streams must hold whole 4-byte values, and the three streams together
        // must make up the output exactly; the shared buffer depends on that sum.
        return SZ_ERROR_DATA;
    }
    CBcj2Dec decoder;
    decoder.bufs[0] = out + (outSize - mainSize);
    decoder.lims[0] = out + outSize;
    for (unsigned i = 0; i < 3; ++i) {
        decoder.bufs[i + 1] = side[i];
        decoder.lims[i + 1] = side[i] + sideSizes[i];
    }
    decoder.dest = out;
    decoder.destLim = out + outSize;
    Bcj2Dec_Init(&decoder);
    RINOK(Bcj2Dec_Decode(&decoder))
    for (unsigned i = 0; i < 4; ++i) {
        // Leftover bytes in one of the four inputs mean that the streams do not belong together,
        // even if the output is full.
        if (decoder.bufs[i] != decoder.lims[i]) {
            return SZ_ERROR_DATA;
        }
    }
    return decoder.dest == decoder.destLim && Bcj2Dec_IsMaybeFinished(&decoder) ? SZ_OK
                                                                                : SZ_ERROR_DATA;
}

SRes DecodeWholeBlock(const CSzAr *archive, UInt32 block, const Chain &chain,
                      ILookInStreamPtr input, UInt64 start, Byte *out, size_t size,
                      ISzAllocPtr alloc, Byte *side[3]) {
    const CSzFolder &f = chain.folder;
    const UInt64 *packPositions = archive->PackPositions + archive->FoStartPackStreamIndex[block];
    if (!IsFirstCoder(f.Coders[0])) {
        return SZ_ERROR_UNSUPPORTED;
    }
    if (IsBcj2Chain(f)) {
        return DecodeBcj2Block(f, chain.props,
                               archive->CoderUnpackSizes + archive->FoToCoderUnpackSizes[block],
                               packPositions, input, start, out, size, alloc, side);
    }
    if (!IsSimpleChain(f)) {
        return SZ_ERROR_UNSUPPORTED;
    }
    RINOK(DecodePackedStream(f.Coders[0], chain.props, input, start + packPositions[0],
                             packPositions[1] - packPositions[0], out, size, alloc))
    if (f.NumCoders == 2) {
        BlockStream converter;
        InitBlockStream(&converter);
        if (!SetUpFilter(&converter, f.Coders[1], chain.props)) {
            return SZ_ERROR_UNSUPPORTED;
        }
        Convert(&converter, out, size);
    }
    return SZ_OK;
}

#ifdef _WIN32

// Decoding ahead: while the reader's thread checks, writes and asks about
// what it has taken, the block's thread decodes what follows, so that the
// block takes the longer of the two, not their sum. The thread writes only
// where the reader has been; the decoder, the input and the dictionary's
// position are the thread's until it has ended. Under Wine every event is
// a round trip to the server: each side signals only when the other has
// said it waits, and the thread publishes 1 MiB at a time.
constexpr size_t kAheadPiece = size_t{1} << 20;

UInt32 Load(const UInt32 *value) {
    return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}

bool IsSet(const int *flag) {
    return __atomic_load_n(flag, __ATOMIC_SEQ_CST) != 0;
}

void Signal(int *waits, void *event) {
    if (__atomic_exchange_n(waits, 0, __ATOMIC_SEQ_CST)) {
        SetEvent(event);
    }
}

// Says that it waits, and does unless `done` holds by then: the other side
// either sees the word or has made `done` true before it looks.
template <typename Done>
void WaitUnless(int *waits, void *event, Done done) {
    __atomic_store_n(waits, 1, __ATOMIC_SEQ_CST);
    if (!done()) {
        WaitForSingleObject(event, INFINITE);
    }
    __atomic_store_n(waits, 0, __ATOMIC_SEQ_CST);
}

DWORD WINAPI DecodeAhead(void *parameter) {
    BlockStream *stream = static_cast<BlockStream *>(parameter);
    UInt64 done = 0;
    UInt32 entry = 0;
    SRes result = SZ_OK;
    auto room = [&] {
        return stream->dictionarySize - (static_cast<UInt32>(done) - Load(&stream->taken));
    };
    while (done < stream->unpackSize && !IsSet(&stream->aheadStop)) {
        size_t most = room();
        if (most == 0) {
            WaitUnless(&stream->decoderWaits, stream->readMore,
                       [&] { return room() != 0 || IsSet(&stream->aheadStop); });
            continue;
        }
        if (most > kAheadPiece) {
            most = kAheadPiece;
        }
        for (; entry < stream->entryCount; ++entry) {
            const UInt64 end = stream->entryPositions[entry + 1] - stream->entryPositions[0];
            if (end > done) {
                if (end - done < most) {
                    most = static_cast<size_t>(end - done);
                }
                break;
            }
        }
        const size_t count = NextDecode(stream, done, most);
        result = DecodeStep(stream, done, count);
        if (result != SZ_OK) {
            break;
        }
        done += count;
        __atomic_store_n(&stream->published, static_cast<UInt32>(done), __ATOMIC_SEQ_CST);
        Signal(&stream->readerWaits, stream->decodedMore);
    }
    __atomic_store_n(&stream->aheadEnded, result + 1, __ATOMIC_SEQ_CST);
    Signal(&stream->readerWaits, stream->decodedMore);
    return 0;
}

// What the thread has decoded, up to `most` bytes; once it has ended with
// nothing more, its result.
SRes TakeDecodedAhead(BlockStream *stream, size_t most, const Byte **data, size_t *length) {
    // The bytes handed out before are used by now: the thread may write there.
    __atomic_store_n(&stream->taken, static_cast<UInt32>(stream->decoded), __ATOMIC_SEQ_CST);
    Signal(&stream->decoderWaits, stream->readMore);
    auto ready = [&] { return Load(&stream->published) - static_cast<UInt32>(stream->decoded); };
    for (;;) {
        const int ended = __atomic_load_n(&stream->aheadEnded, __ATOMIC_SEQ_CST);
        if (ready() != 0) {
            break;
        }
        if (ended) {
            return ended - 1;
        }
        WaitUnless(&stream->readerWaits, stream->decodedMore,
                   [&] { return ready() != 0 || IsSet(&stream->aheadEnded); });
    }
    if (stream->readPosition == stream->dictionarySize) {
        stream->readPosition = 0;
    }
    size_t count = stream->dictionarySize - stream->readPosition;
    if (count > ready()) {
        count = ready();
    }
    if (count > most) {
        count = most;
    }
    *data = stream->dictionary + stream->readPosition;
    *length = count;
    stream->readPosition += count;
    stream->decoded += count;
    return SZ_OK;
}

// Without the thread (no event, no thread) the block decodes on the
// reader's thread.
void StartDecodeAhead(BlockStream *stream) {
    if (stream->unpackSize <= blockStreamAheadLeast) {
        return;
    }
    stream->decodedMore = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    stream->readMore = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (stream->decodedMore && stream->readMore) {
        stream->aheadThread = CreateThread(nullptr, 0, DecodeAhead, stream, 0, nullptr);
    }
}

}  // namespace

bool DecodeAheadHere(BlockStream *stream) {
    if (stream->decodedMore) {
        return false;
    }
    stream->decodedMore = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    stream->readMore = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (stream->decodedMore && stream->readMore) {
        stream->aheadThread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
    }
    return stream->aheadThread != nullptr;
}

void RunDecodeAhead(BlockStream *stream) {
    DecodeAhead(stream);
}

namespace {

// Ends the thread, if any, before the stream's memory goes. Most streams
// closed never had one (the whole-block decoder's, small blocks').
void StopDecodeAhead(BlockStream *stream) {
    if (!stream->decodedMore) {
        return;
    }
    if (stream->aheadThread) {
        __atomic_store_n(&stream->aheadStop, 1, __ATOMIC_SEQ_CST);
        SetEvent(stream->readMore);
        WaitForSingleObject(stream->aheadThread, INFINITE);
        CloseHandle(stream->aheadThread);
    }
    CloseHandle(stream->decodedMore);
    // Null where its creation failed, which CloseHandle refuses and nothing else.
    CloseHandle(stream->readMore);
}

#else

SRes TakeDecodedAhead(BlockStream *, size_t, const Byte **, size_t *) {
    return SZ_ERROR_FAIL;
}

void StartDecodeAhead(BlockStream *) {}

void StopDecodeAhead(BlockStream *) {}

#endif

}  // namespace

UInt64 blockStreamAheadLeast = UInt64{16} << 20;

// The SDK's whole-block decoder (SzArEx_Extract and the packed header call
// it), built on the coders above in place of 7zDec.c: the same chains, the
// same result codes.
SRes SzAr_DecodeFolder(const CSzAr *archive, UInt32 block, ILookInStreamPtr input, UInt64 start,
                       Byte *out, size_t size, ISzAllocPtr alloc) {
    Chain chain;
    RINOK(ReadChain(archive, block, &chain))
    if (size != SzAr_GetFolderUnpackSize(archive, block)) {
        return SZ_ERROR_FAIL;
    }
    Byte *side[3] = {};
    SRes result = DecodeWholeBlock(archive, block, chain, input, start, out, size, alloc, side);
    for (Byte *buffer : side) {
        ISzAlloc_Free(alloc, buffer);
    }
    if (result == SZ_OK && SzBitWithVals_Check(&archive->FolderCRCs, block) &&
        CRC_GET_DIGEST(UpdateChecksum(CRC_INIT_VAL, out, size)) != archive->FolderCRCs.Vals[block]) {
        result = SZ_ERROR_CRC;
    }
    return result;
}

bool BlockCanStream(const CSzAr *archive, UInt32 block) {
    Chain chain;
    return ReadChain(archive, block, &chain) == SZ_OK && StreamableChain(chain);
}

UInt64 BlockStreamMemory(const CSzAr *archive, UInt32 block) {
    Chain chain;
    if (ReadChain(archive, block, &chain) != SZ_OK || !StreamableChain(chain)) {
        // Zero stands for a block that cannot be streamed. It cannot be mistaken for a real need,
        // because the dictionary counts at least one byte.
        return 0;
    }
    UInt64 dictionary;
    UInt64 probabilities;
    if (!MainCoderNeed(chain, SzAr_GetFolderUnpackSize(archive, block), &dictionary,
                       &probabilities)) {
        return 0;
    }
    // An LZMA2 block of 4 MiB with a 16 MiB dictionary needs 4194304 + 28544 bytes when a
    // probability takes two bytes, plus the converter buffer if it has a converter.
    return dictionary + probabilities + (chain.folder.NumCoders == 2 ? kFilterBufferBytes : 0);
}

void InitBlockStream(BlockStream *stream) {
    // All zero is both decoders' empty state (what their CONSTRUCT macros set).
    memset(stream, 0, sizeof *stream);
    stream->filter = kNoFilter;
}

SRes OpenBlockStream(BlockStream *stream, const CSzArEx *db, UInt32 block, ILookInStreamPtr input,
                     ISzAllocPtr alloc, SpareDictionary *spare) {
    InitBlockStream(stream);
    const CSzAr *archive = &db->db;
    Chain chain;
    if (ReadChain(archive, block, &chain) != SZ_OK || !StreamableChain(chain)) {
        return SZ_ERROR_UNSUPPORTED;
    }
    stream->input = input;
    stream->alloc = alloc;
    stream->unpackSize = SzAr_GetFolderUnpackSize(archive, block);
    UInt64 dictionary;
    UInt64 probabilities;
    if (!MainCoderNeed(chain, stream->unpackSize, &dictionary, &probabilities)) {
        return SZ_ERROR_UNSUPPORTED;
    }
    if (dictionary != static_cast<size_t>(dictionary)) {
        return SZ_ERROR_MEM;
    }
    // From here on every failure leaves through CloseBlockStream.
    SRes result = AllocateCoder(stream, chain.folder.Coders[0], chain.props, alloc);
    if (result == SZ_OK) {
        stream->dictionarySize = static_cast<size_t>(dictionary);
        if (spare && spare->buffer && spare->size >= stream->dictionarySize) {
            stream->dictionary = spare->buffer;
            stream->dictionaryCapacity = spare->size;
            *spare = SpareDictionary{};
        } else {
            // A spare too small goes before the new dictionary comes.
            if (spare) {
                ReleaseSpareDictionary(spare, alloc);
            }
            stream->dictionary = static_cast<Byte *>(ISzAlloc_Alloc(alloc, stream->dictionarySize));
            stream->dictionaryCapacity = stream->dictionarySize;
        }
        if (chain.folder.NumCoders == 2) {
            SetUpFilter(stream, chain.folder.Coders[1], chain.props);
            stream->filterBuffer = static_cast<Byte *>(ISzAlloc_Alloc(alloc, kFilterBufferBytes));
        }
        if (!stream->dictionary || (stream->filter != kNoFilter && !stream->filterBuffer)) {
            result = SZ_ERROR_MEM;
        }
    }
    if (result == SZ_OK) {
        AttachDictionary(stream, stream->dictionary, stream->dictionarySize);
        const UInt32 pack = archive->FoStartPackStreamIndex[block];
        stream->packRemaining = archive->PackPositions[pack + 1] - archive->PackPositions[pack];
        stream->checkBlockCrc = SzBitWithVals_Check(&archive->FolderCRCs, block);
        if (stream->checkBlockCrc) {
            stream->expectedBlockCrc = archive->FolderCRCs.Vals[block];
            stream->blockCrc = CRC_INIT_VAL;
            // A block of one entry stores its CRC once; the entry's check covers it.
            const UInt32 first = db->FolderToFile[block];
            if (db->FolderToFile[block + 1] == first + 1 && SzBitWithVals_Check(&db->CRCs, first) &&
                db->CRCs.Vals[first] == stream->expectedBlockCrc) {
                stream->checkBlockCrc = false;
            }
        }
        result = LookInStream_SeekTo(input, db->dataPos + archive->PackPositions[pack]);
    }
    if (result != SZ_OK) {
        CloseBlockStream(stream);
        return result;
    }
    const UInt32 first = db->FolderToFile[block];
    stream->entryPositions = db->UnpackPositions + first;
    stream->entryCount = db->FolderToFile[block + 1] - first;
    StartDecodeAhead(stream);
    return SZ_OK;
}

SRes ReadBlockStream(BlockStream *stream, size_t most, const Byte **data, size_t *length) {
    *data = nullptr;
    *length = 0;
    if (most == 0 || stream->delivered == stream->unpackSize) {
        return SZ_OK;
    }
    if (most > kBlockStreamPiece) {
        most = kBlockStreamPiece;
    }
    if (stream->filter == kNoFilter) {
        RINOK(DecodeIntoDictionary(stream, most, data, length))
    } else {
        RINOK(RefillFilter(stream))
        size_t ready = stream->filterConverted - stream->filterStart;
        *length = ready < most ? ready : most;
        *data = stream->filterBuffer + stream->filterStart;
        stream->filterStart += *length;
    }
    stream->delivered += *length;
    if (stream->checkBlockCrc) {
        stream->blockCrc = UpdateChecksum(stream->blockCrc, *data, *length);
        if (stream->delivered == stream->unpackSize &&
            CRC_GET_DIGEST(stream->blockCrc) != stream->expectedBlockCrc) {
            *length = 0;
            return SZ_ERROR_CRC;
        }
    }
    return SZ_OK;
}

void CloseBlockStream(BlockStream *stream, SpareDictionary *spare) {
    // The thread that decodes ahead writes into the dictionary: it ends first.
    StopDecodeAhead(stream);
    if (stream->alloc) {
        if (spare && stream->dictionary) {
            ReleaseSpareDictionary(spare, stream->alloc);
            spare->buffer = stream->dictionary;
            spare->size = stream->dictionaryCapacity;
        } else {
            ISzAlloc_Free(stream->alloc, stream->dictionary);
        }
        ISzAlloc_Free(stream->alloc, stream->filterBuffer);
        LzmaDec_FreeProbs(&stream->lzma, stream->alloc);
        Lzma2Dec_FreeProbs(&stream->lzma2Decoder, stream->alloc);
    }
    InitBlockStream(stream);
}

void ReleaseSpareDictionary(SpareDictionary *spare, ISzAllocPtr alloc) {
    ISzAlloc_Free(alloc, spare->buffer);
    *spare = SpareDictionary{};
}
