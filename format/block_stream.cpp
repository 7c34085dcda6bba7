#include "format/block_stream.h"

#include <string.h>

#include "7zCrc.h"
#include "Bra.h"
#include "CpuArch.h"

namespace {

constexpr UInt32 kMethodLzma = 0x30101;
constexpr UInt32 kMethodLzma2 = 0x21;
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
constexpr size_t kLookBytes = 1 << 18;

struct Chain {
    CSzFolder folder;
    const Byte *props;
};

bool ReadChain(const CSzAr *archive, UInt32 block, Chain *chain) {
    CSzData data;
    chain->props = archive->CodersData + archive->FoCodersOffsets[block];
    data.Data = chain->props;
    data.Size = archive->FoCodersOffsets[block + 1] - archive->FoCodersOffsets[block];
    if (SzGetNextFolderItem(&chain->folder, &data) != SZ_OK || data.Size != 0) {
        return false;
    }
    return chain->folder.UnpackStream == archive->FoToMainUnpackSizeIndex[block];
}

bool IsMainCoder(const CSzCoderInfo &coder) {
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

const BranchConverter kBranchConverters[] = {
    {kMethodPpc, z7_BranchConv_PPC_Dec, 0},     {kMethodIa64, z7_BranchConv_IA64_Dec, 0},
    {kMethodArm, z7_BranchConv_ARM_Dec, 0},     {kMethodArmThumb, z7_BranchConv_ARMT_Dec, 0},
    {kMethodSparc, z7_BranchConv_SPARC_Dec, 0}, {kMethodArm64, z7_BranchConv_ARM64_Dec, 4},
    {kMethodRiscV, z7_BranchConv_RISCV_Dec, 2},
};

// The converter's start address and function (none for x86 and Delta), or
// false for a method or props it does not take.
bool FilterStart(const CSzCoderInfo &coder, const Byte *props, UInt32 *pc,
                 z7_Func_BranchConv *convert) {
    *pc = 0;
    *convert = nullptr;
    if (coder.MethodID == kMethodDelta) {
        return coder.PropsSize == 1;
    }
    if (coder.MethodID == kMethodX86) {
        return coder.PropsSize == 0;
    }
    for (const BranchConverter &converter : kBranchConverters) {
        if (coder.MethodID != converter.method) {
            continue;
        }
        *convert = converter.convert;
        if (converter.startAlignment != 0 && coder.PropsSize == 4) {
            *pc = GetUi32(props + coder.PropsOffset);
            return *pc % converter.startAlignment == 0;
        }
        return coder.PropsSize == 0;
    }
    return false;
}

bool StreamableChain(const Chain &chain) {
    const CSzFolder &f = chain.folder;
    if (f.NumCoders < 1 || f.NumCoders > 2 || !IsMainCoder(f.Coders[0]) || f.NumPackStreams != 1 ||
        f.PackStreams[0] != 0) {
        return false;
    }
    if (f.NumCoders == 1) {
        return f.NumBonds == 0;
    }
    UInt32 pc;
    z7_Func_BranchConv convert;
    return f.Coders[1].NumStreams == 1 && f.NumBonds == 1 && f.Bonds[0].InIndex == 1 &&
           f.Bonds[0].OutIndex == 0 && FilterStart(f.Coders[1], chain.props, &pc, &convert);
}

UInt32 Lzma2Dictionary(Byte prop) {
    return prop >= 40 ? 0xFFFFFFFF : (UInt32{2} | (prop & 1u)) << (prop / 2 + 11);
}

// Dictionary and probability bytes of the main coder; false for bad props.
bool MainCoderNeed(const Chain &chain, UInt64 unpackSize, UInt64 *dictionary,
                   UInt64 *probabilities) {
    const CSzCoderInfo &coder = chain.folder.Coders[0];
    const Byte *props = chain.props + coder.PropsOffset;
    UInt64 wanted;
    unsigned literalBits;
    if (coder.MethodID == kMethodLzma2) {
        if (props[0] > 40) {
            return false;
        }
        wanted = Lzma2Dictionary(props[0]);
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
    if (*dictionary == 0) {
        *dictionary = 1;
    }
    *probabilities = (kBaseProbabilities + (UInt64{0x300} << literalBits)) * sizeof(CLzmaProb);
    return true;
}

CLzmaDec *Core(BlockStream *stream) {
    return stream->lzma2 ? &stream->lzma2Decoder.decoder : &stream->lzma;
}

// Decodes exactly `count` bytes at the dictionary's position, which has
// room for them. The end checks mirror the SDK's whole-block decoders.
SRes DecodeStep(BlockStream *stream, size_t count) {
    CLzmaDec *core = Core(stream);
    const SizeT limit = core->dicPos + count;
    const bool last = stream->decoded + count == stream->unpackSize;
    const ELzmaFinishMode mode = last ? LZMA_FINISH_END : LZMA_FINISH_ANY;
    for (;;) {
        const void *input = nullptr;
        size_t available = kLookBytes;
        if (available > stream->packRemaining) {
            available = static_cast<size_t>(stream->packRemaining);
        }
        RINOK(ILookInStream_Look(stream->input, &input, &available))
        SizeT consumed = available;
        const SizeT before = core->dicPos;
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
        if (consumed == 0 && before == core->dicPos) {
            return SZ_ERROR_DATA;
        }
    }
    stream->decoded += count;
    return SZ_OK;
}

// Decodes up to `most` bytes into the dictionary; they start at *data.
SRes DecodeIntoDictionary(BlockStream *stream, size_t most, const Byte **data, size_t *length) {
    CLzmaDec *core = Core(stream);
    if (core->dicPos == core->dicBufSize) {
        core->dicPos = 0;
    }
    size_t count = core->dicBufSize - core->dicPos;
    const UInt64 left = stream->unpackSize - stream->decoded;
    if (count > left) {
        count = static_cast<size_t>(left);
    }
    if (count > most) {
        count = most;
    }
    *data = core->dic + core->dicPos;
    *length = count;
    return DecodeStep(stream, count);
}

// Converts [0, size) of the converter buffer in place; returns how many
// bytes are final (the rest waits for the bytes after it).
size_t Convert(BlockStream *stream, size_t size) {
    Byte *data = stream->filterBuffer;
    if (stream->filter == kMethodDelta) {
        Delta_Decode(stream->deltaState, stream->deltaDistance, data, size);
        return size;
    }
    Byte *end = stream->filter == kMethodX86
                    ? z7_BranchConvSt_X86_Dec(data, size, stream->filterPc, &stream->x86State)
                    : stream->branchConvert(data, size, stream->filterPc);
    return static_cast<size_t>(end - data);
}

// Refills the converter buffer until some bytes are final.
SRes RefillFilter(BlockStream *stream) {
    while (stream->filterStart == stream->filterConverted) {
        const size_t waiting = stream->filterFill - stream->filterConverted;
        memmove(stream->filterBuffer, stream->filterBuffer + stream->filterConverted, waiting);
        stream->filterStart = 0;
        stream->filterConverted = 0;
        stream->filterFill = waiting;
        if (stream->decoded == stream->unpackSize) {
            // The last few bytes stay as they are, as in a whole-block pass.
            stream->filterConverted = waiting;
            return SZ_OK;
        }
        const Byte *decoded;
        size_t count;
        RINOK(DecodeIntoDictionary(stream, kFilterBufferBytes - waiting, &decoded, &count))
        memcpy(stream->filterBuffer + waiting, decoded, count);
        stream->filterFill += count;
        size_t final = Convert(stream, stream->filterFill);
        if (stream->decoded == stream->unpackSize) {
            final = stream->filterFill;
        }
        stream->filterPc += static_cast<UInt32>(final);
        stream->filterConverted = final;
    }
    return SZ_OK;
}

}  // namespace

bool BlockCanStream(const CSzAr *archive, UInt32 block) {
    Chain chain;
    return ReadChain(archive, block, &chain) && StreamableChain(chain);
}

UInt64 BlockStreamMemory(const CSzAr *archive, UInt32 block) {
    Chain chain;
    if (!ReadChain(archive, block, &chain) || !StreamableChain(chain)) {
        return 0;
    }
    UInt64 dictionary;
    UInt64 probabilities;
    if (!MainCoderNeed(chain, SzAr_GetFolderUnpackSize(archive, block), &dictionary,
                       &probabilities)) {
        return 0;
    }
    return dictionary + probabilities + (chain.folder.NumCoders == 2 ? kFilterBufferBytes : 0);
}

void InitBlockStream(BlockStream *stream) {
    memset(stream, 0, sizeof *stream);
    LzmaDec_CONSTRUCT(&stream->lzma) Lzma2Dec_CONSTRUCT(&stream->lzma2Decoder) stream->filter =
        kNoFilter;
}

SRes OpenBlockStream(BlockStream *stream, const CSzArEx *db, UInt32 block, ILookInStreamPtr input,
                     ISzAllocPtr alloc) {
    InitBlockStream(stream);
    const CSzAr *archive = &db->db;
    Chain chain;
    if (!ReadChain(archive, block, &chain) || !StreamableChain(chain)) {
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
    const CSzCoderInfo &main = chain.folder.Coders[0];
    const Byte *mainProps = chain.props + main.PropsOffset;
    stream->lzma2 = main.MethodID == kMethodLzma2;
    SRes result = stream->lzma2
                      ? Lzma2Dec_AllocateProbs(&stream->lzma2Decoder, mainProps[0], alloc)
                      : LzmaDec_AllocateProbs(&stream->lzma, mainProps, main.PropsSize, alloc);
    if (result != SZ_OK) {
        CloseBlockStream(stream);
        return result;
    }
    stream->dictionarySize = static_cast<size_t>(dictionary);
    stream->dictionary = static_cast<Byte *>(ISzAlloc_Alloc(alloc, stream->dictionarySize));
    if (chain.folder.NumCoders == 2) {
        const CSzCoderInfo &filter = chain.folder.Coders[1];
        FilterStart(filter, chain.props, &stream->filterPc, &stream->branchConvert);
        stream->filter = static_cast<UInt32>(filter.MethodID);
        if (stream->filter == kMethodDelta) {
            stream->deltaDistance = chain.props[filter.PropsOffset] + 1u;
            Delta_Init(stream->deltaState);
        }
        stream->x86State = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
        stream->filterBuffer = static_cast<Byte *>(ISzAlloc_Alloc(alloc, kFilterBufferBytes));
    }
    if (!stream->dictionary || (stream->filter != kNoFilter && !stream->filterBuffer)) {
        CloseBlockStream(stream);
        return SZ_ERROR_MEM;
    }
    CLzmaDec *core = Core(stream);
    core->dic = stream->dictionary;
    core->dicBufSize = stream->dictionarySize;
    if (stream->lzma2) {
        Lzma2Dec_Init(&stream->lzma2Decoder);
    } else {
        LzmaDec_Init(&stream->lzma);
    }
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
    if (result != SZ_OK) {
        CloseBlockStream(stream);
    }
    return result;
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
        stream->blockCrc = CrcUpdate(stream->blockCrc, *data, *length);
        if (stream->delivered == stream->unpackSize &&
            CRC_GET_DIGEST(stream->blockCrc) != stream->expectedBlockCrc) {
            *length = 0;
            return SZ_ERROR_CRC;
        }
    }
    return SZ_OK;
}

void CloseBlockStream(BlockStream *stream) {
    if (stream->alloc) {
        ISzAlloc_Free(stream->alloc, stream->dictionary);
        ISzAlloc_Free(stream->alloc, stream->filterBuffer);
        LzmaDec_FreeProbs(&stream->lzma, stream->alloc);
        Lzma2Dec_FreeProbs(&stream->lzma2Decoder, stream->alloc);
    }
    InitBlockStream(stream);
}
