/*
 * Takes a packaged executable apart from front to back and records what it finds in a PackageInfo:
 * the image's end from its PE headers, the package header there, the payload archive behind it, a
 * runtime archive found by signature search, and last the tail up to a signature block.
 * ReadPackage drives this; each step takes its offset from the one before, so it returns early
 * when the next position cannot be trusted to exist. ReadArchive opens one 7z archive, lists its
 * blocks and entries and, if asked, extracts entries to test them. Defects of the package are
 * appended as texts to problems, so one pass can report several.
 */
#include "packager/package_reader.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "7zCrc.h"
#include "format/archive_reader.h"
#include "format/package_layout.h"
#include "format/entry_stream.h"
#include "packager/coder_rules.h"
#include "packager/crc32.h"
#include "packager/description_values.h"
#include "packager/host_files.h"
#include "packager/name_rules.h"
#include "packager/text_utf.h"

namespace qkpack {

namespace {

// The lock file the program keeps in its staging folder (lower case).
const char kStagingLockName[] = "qkstage.lock";

}  // namespace

// CheckRuntimeContent compares these names exactly, case included. A const object at namespace
// scope is private to its source file unless an extern declaration came first, so the header has
// to stay included above for other files to link to this list.
const std::vector<std::string> kRequiredRuntimeFiles = {
    "ZUDuve.dll",   "qkdlg.dat",        "qklng.dat",         "qkfprop.dat",    "qkheader.png",
    "qkwaterm.png", "qkwelcEnglish.md", "qksreadEnglish.md", "qkfinEnglish.md"};

namespace {

// ReadPackage holds imageEnd below the first limit and the payload's offset below the second. The
// 64-bit type matters: 1 << 32 does not fit a 32-bit int.
constexpr uint64_t kTwoGiB = uint64_t{1} << 31;
constexpr uint64_t kFourGiB = uint64_t{1} << 32;
// The PE machine number of 32-bit x86, demanded of both the executable image and ZUDuve.dll.
constexpr uint16_t kMachineI386 = 0x14C;
// The first byte of a 7z next header: 0x17 says the header is itself packed and a streams record
// follows, 0x01 says it lies there unpacked.
constexpr uint8_t kEncodedHeaderId = 0x17;
constexpr uint8_t kHeaderId = 0x01;

// Maps the result codes of the 7z reader to their constant names. A code without a case becomes
// "error"; Result adds the number, so it can still be told apart, as in "SZ_ERROR_CRC (3)".
const char *ResultName(int result) {
    switch (result) {
        case 0:
            return "SZ_OK";
        case 1:
            return "SZ_ERROR_DATA";
        case 2:
            return "SZ_ERROR_MEM";
        case 3:
            return "SZ_ERROR_CRC";
        case 4:
            return "SZ_ERROR_UNSUPPORTED";
        case 5:
            return "SZ_ERROR_PARAM";
        case 6:
            return "SZ_ERROR_INPUT_EOF";
        case 7:
            return "SZ_ERROR_OUTPUT_EOF";
        case 8:
            return "SZ_ERROR_READ";
        case 11:
            return "SZ_ERROR_FAIL";
        case 16:
            return "SZ_ERROR_ARCHIVE";
        case 17:
            return "SZ_ERROR_NO_ARCHIVE";
        default:
            return "error";
    }
}

std::string Result(int result) {
    return std::string(ResultName(result)) + " (" + std::to_string(result) + ")";
}

// Bytes of the file from `offset`, fewer at its end.
std::vector<uint8_t> ReadRange(const std::string &path, uint64_t offset, size_t size) {
    std::vector<uint8_t> bytes;
    std::ifstream file(FilePath(path), std::ios::binary);
    // A file that could not be opened makes seekg fail as well, so both cases give an empty vector
    // and callers need just one length test.
    if (!file.seekg(static_cast<std::streamoff>(offset))) {
        return bytes;
    }
    bytes.resize(size);
    file.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(size));
    // gcount is the number of bytes really read. Callers compare the size with what they asked for
    // to notice a file that ends early.
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

// Reads a 7z number; false when the bytes end first.
bool ReadNumber(const std::vector<uint8_t> &bytes, size_t *at, uint64_t *value) {
    if (*at >= bytes.size()) {
        return false;
    }
    // The leading one bits of the first byte count the bytes that follow, lowest byte first; the
    // bits left over in the first byte go on top. For 81 02 (hex), bit 0x80 is set, so 02 becomes
    // the low byte; bit 0x40 is clear, so the remaining 01 is shifted by 8, giving 0x102 or 258.
    const uint8_t first = bytes[(*at)++];
    uint8_t mask = 0x80;
    *value = 0;
    for (int i = 0; i < 8; ++i) {
        if ((first & mask) == 0) {
            *value |= uint64_t(first & (mask - 1)) << (8 * i);
            return true;
        }
        if (*at >= bytes.size()) {
            return false;
        }
        *value |= uint64_t{bytes[(*at)++]} << (8 * i);
        mask >>= 1;
    }
    // A first byte of 0xFF announces eight more bytes and has no value bits of its own, so the
    // loop runs out instead of returning inside.
    return true;
}

// The coders of a packed header, from its streams record.
std::string DescribePackedHeader(const std::vector<uint8_t> &next) {
    // Starts behind the 0x17 byte the caller has matched. Whatever departs from the simple layout
    // of one folder gives the bare word "packed": the text is for display, so failing to describe
    // the header is not reported as a problem.
    size_t at = 1;
    uint64_t value = 0;
    if (at >= next.size() || next[at++] != 0x06) {  // pack info
        return "packed";
    }
    // Both numbers are read into value on purpose: the first, the pack position, is overwritten,
    // and the second, the count of pack streams, stays for the size loop below.
    if (!ReadNumber(next, &at, &value) || !ReadNumber(next, &at, &value)) {
        return "packed";
    }
    // 0x00 closes the record and 0x09 introduces one size per pack stream. A huge stream count
    // cannot keep the inner loop going, since ReadNumber fails as soon as the bytes are used up.
    while (at < next.size() && next[at] != 0x00) {
        const uint8_t id = next[at++];
        if (id != 0x09) {
            return "packed";
        }
        for (uint64_t i = 0; i < value; ++i) {
            uint64_t size = 0;
            if (!ReadNumber(next, &at, &size)) {
                return "packed";
            }
        }
    }
    // Steps over the closing 0x00. If the bytes ran out instead, at now lies past the end and the
    // size test below catches it. 0x07 opens the unpack info and 0x0B its folder list.
    ++at;
    if (at + 2 >= next.size() || next[at] != 0x07 || next[at + 1] != 0x0B) {
        return "packed";
    }
    at += 2;
    uint64_t folders = 0;
    // The byte behind the folder count must be 0, which says that the folder record follows right
    // here and not in a separate stream. What remains from there is handed to DescribeBlock.
    if (!ReadNumber(next, &at, &folders) || folders != 1 || at >= next.size() || next[at++] != 0) {
        return "packed";
    }
    const BlockCoders coders = DescribeBlock(next.data() + at, next.size() - at);
    return "packed (" + coders.description + ")";
}

// The tail of a problem that names what asked for too much memory.
std::string RefusalText(uint64_t refused) {
    // Begins with a space because callers append it to the name of the header or block that made
    // the request.
    return " asks for " + std::to_string(refused) +
           " bytes in one piece; the start-up program allocates at most " +
           std::to_string(kProgramAllocationLimit);
}

// Tests the first 4096 bytes at most, as the headers are expected there. ReadPeFields returns a
// problem text, so an empty one means success, and peOffset is not used before that.
bool IsI386Dll(const uint8_t *bytes, size_t size) {
    PeFields fields;
    if (!ReadPeFields(std::vector<uint8_t>(bytes, bytes + std::min<size_t>(size, 4096)), &fields)
             .empty()) {
        return false;
    }
    // The PE signature takes 4 bytes and the characteristics sit 18 bytes into the file header
    // behind it, hence 22. The two bytes are joined low byte first.
    const uint32_t characteristicsAt = fields.peOffset + 22;
    const uint16_t characteristics =
        static_cast<uint16_t>(bytes[characteristicsAt] | bytes[characteristicsAt + 1] << 8);
    // 0x2000 is the flag that marks a DLL: characteristics of 0x2102 pass, while 0x0102 do not.
    return fields.machine == kMachineI386 && (characteristics & 0x2000) != 0;
}

// Reads an entry to its end in pieces of at most kBlockStreamPiece and drops the data; what counts
// is the result code. RINOK returns the first code that is not SZ_OK, so an entry passes when the
// last piece has come through.
SRes CheckStreamedEntry(EntryStream *stream, ArchiveReader *reader, UInt32 index) {
    RINOK(BeginEntryStream(stream, reader, index))
    while (EntryStreamRemaining(stream) != 0) {
        const Byte *data;
        size_t length;
        RINOK(ReadEntryStream(stream, kBlockStreamPiece, &data, &length))
    }
    return SZ_OK;
}

// Rounds up, so that a need just above a limit never prints as the limit itself: 1610612737 bytes,
// one more than 1.5 GiB, gives 1537 MiB and not 1536.
std::string Mebibytes(uint64_t bytes) {
    return std::to_string((bytes + (uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

// Fills info step by step, so after an early return it holds what was learned until then, with
// openResult still -1 if the database was never tried. A null runtimeDllValid marks the payload
// archive, whose entries may be streamed; for the runtime archive it receives the verdict on
// ZUDuve.dll and stays untouched if that entry is absent or fails.
void ReadArchive(const std::string &path, uint64_t offset, bool checkData, const char *label,
                 ArchiveInfo *info, std::vector<std::string> *problems, bool *runtimeDllValid) {
    info->offset = offset;
    const std::vector<uint8_t> start = ReadRange(path, offset, kSignatureHeaderBytes);
    if (start.size() < kSignatureHeaderBytes || !StartsWithSevenZipSignature(start.data())) {
        problems->push_back(std::string("no ") + label + " archive at offset " +
                            std::to_string(offset));
        return;
    }
    info->found = true;
    info->version[0] = start[6];
    info->version[1] = start[7];
    // These two numbers place the next header, which ends the archive. Its offset counts from the
    // end of the signature header, not from the archive's start.
    const uint64_t nextOffset = LoadUInt64(&start[12]);
    const uint64_t nextSize = LoadUInt64(&start[20]);
    // The second condition keeps the subtraction in the first from wrapping, and the first keeps
    // the sum from wrapping. With an offset of 1000 and a size of 100 the length is 32 + 1000 +
    // 100 = 1132; numbers that fail the test leave it at 0.
    if (nextOffset <= UINT64_MAX - kSignatureHeaderBytes - nextSize && nextSize <= UINT64_MAX / 2) {
        info->length = kSignatureHeaderBytes + nextOffset + nextSize;
    }
    // A foreign major version is reported, but reading goes on, so the result of opening the
    // database is recorded as well.
    if (info->version[0] != 0) {
        problems->push_back(std::string("the ") + label + " archive has format version " +
                            std::to_string(info->version[0]) + "." +
                            std::to_string(info->version[1]) + "; the reader takes only 0.x");
    }
    // These bytes serve the header description alone, so 4096 are enough however large the size
    // field claims the header to be. The database is read separately through the reader below.
    const std::vector<uint8_t> next =
        ReadRange(path, offset + kSignatureHeaderBytes + nextOffset,
                  static_cast<size_t>(std::min<uint64_t>(nextSize, 4096)));
    if (nextSize == 0) {
        info->header = "none (empty archive)";
    } else if (!next.empty() && next[0] == kEncodedHeaderId) {
        info->header = DescribePackedHeader(next);
    } else if (!next.empty() && next[0] == kHeaderId) {
        info->header = "plain";
    } else {
        info->header = "unreadable";
    }

    ArchiveReader reader;
    PrepareArchiveReader(&reader);
    // Set before the database is opened, because the header's own allocations can be refused too;
    // refusedAllocation then tells how much was asked for.
    reader.allocationLimit = kPackagerAllocationLimit;
    const std::filesystem::path native = FilePath(path);
    int result = OpenArchiveFile(&reader, native.c_str());
    if (result == 0) {
        result = SeekArchiveStart(&reader, offset);
    }
    if (result == 0) {
        result = AttachLookAhead(&reader);
    }
    // The three steps build on each other, and the first failure skips the rest. The database was
    // not opened on this path, so it is made empty before the reader is released.
    if (result != 0) {
        InitEmptyDatabase(&reader);
        problems->push_back(std::string("cannot read the ") + label + " archive (error " +
                            std::to_string(result) + ")");
        ReleaseArchiveReader(&reader);
        return;
    }
    info->openResult = OpenArchiveDatabase(&reader);
    if (info->openResult != SZ_OK) {
        problems->push_back(std::string("the ") + label +
                            " archive does not open: " + Result(info->openResult));
        if (reader.refusedAllocation != 0) {
            problems->push_back(std::string("the ") + label + " archive's header" +
                                RefusalText(reader.refusedAllocation));
        }
        ReleaseArchiveReader(&reader);
        return;
    }
    const CSzArEx &db = reader.db;
    const CSzAr &ar = db.db;
    for (UInt32 f = 0; f < ar.NumFolders; ++f) {
        BlockInfo block;
        // The offset arrays hold one element more than there are blocks, so the difference of
        // neighbours gives the length of a block's coder record, for the last block too.
        const BlockCoders coders = DescribeBlock(ar.CodersData + ar.FoCodersOffsets[f],
                                                 ar.FoCodersOffsets[f + 1] - ar.FoCodersOffsets[f]);
        block.coders = coders.description;
        block.problem = coders.problem;
        if (!block.problem.empty()) {
            problems->push_back(std::string(label) + " block " + std::to_string(f) + " (" +
                                block.coders + "): " + block.problem);
        }
        // A block may own several pack streams, so its packed size runs from its first stream to
        // the first stream of the next block. With pack positions 0, 500, 800 and one stream per
        // block, block 1 has 800 - 500 = 300 bytes.
        block.packedSize = ar.PackPositions[ar.FoStartPackStreamIndex[f + 1]] -
                           ar.PackPositions[ar.FoStartPackStreamIndex[f]];
        block.unpackedSize = SzAr_GetFolderUnpackSize(&ar, f);
        block.streams = BlockCanStream(&ar, f);
        block.decodeMemory = block.streams ? BlockStreamMemory(&ar, f) : block.unpackedSize;
        const UInt32 coderSizes = ar.FoToCoderUnpackSizes[f];
        if (!block.streams && ar.FoToCoderUnpackSizes[f + 1] - coderSizes == 4) {
            // BCJ2 decodes its call and jump streams (the first two coders)
            // into buffers of their own; the main stream goes to the block's.
            block.decodeMemory +=
                ar.CoderUnpackSizes[coderSizes] + ar.CoderUnpackSizes[coderSizes + 1];
            // The block's last pack stream counts at its packed size, the distance between its
            // position and the one after it.
            const UInt32 lastPack = ar.FoStartPackStreamIndex[f + 1];
            block.decodeMemory += ar.PackPositions[lastPack] - ar.PackPositions[lastPack - 1];
        }
        // A streaming block is exempt: it is never held whole, so its unpacked size does not have
        // to fit one allocation.
        if (!block.streams && block.unpackedSize > kProgramAllocationLimit) {
            problems->push_back(std::string(label) + " block " + std::to_string(f) + " (" +
                                block.coders + ") unpacks to " +
                                std::to_string(block.unpackedSize) +
                                " bytes, more than the start-up program allocates in one piece (" +
                                std::to_string(kProgramAllocationLimit) + ")");
        }
        info->blocks.push_back(block);
    }
    // Remembers blocks in which an entry failed. Later entries of such a block are not tried, so
    // one damaged block gives one report and not one per entry; their extractResult stays -1.
    std::vector<bool> blockFailed(ar.NumFolders, false);
    // One stream object serves all entries in turn. It is initialised here so that closing it
    // after the loop is valid even if no entry was streamed.
    EntryStream stream;
    InitEntryStream(&stream);
    for (UInt32 i = 0; i < EntryCount(&reader); ++i) {
        EntryInfo entry;
        entry.nameUnits = GetEntryNameLength(&reader, i);
        std::vector<UInt16> name(entry.nameUnits);
        CopyEntryName(&reader, i, name.data());
        // The name's length includes its closing NUL, which is cut off here. An empty vector has
        // none, and stepping back from its end would be invalid.
        Utf16ToUtf8(std::u16string(name.begin(), name.end() - (name.empty() ? 0 : 1)), &entry.name);
        entry.isFolder = EntryIsDirectory(&reader, i);
        entry.size = EntrySize(&reader, i);
        // Entries without data carry kNoBlock in the reader's table. They become -1 here, so each
        // later use of block as an index has to test for a negative value first.
        entry.block = db.FileToFolder[i] == kNoBlock ? -1 : int64_t{db.FileToFolder[i]};
        if (entry.block >= 0) {
            info->blocks[static_cast<size_t>(entry.block)].entries++;
        }
        entry.hasAttributes = EntryHasAttributes(&reader, i);
        if (entry.hasAttributes) {
            entry.attributes = EntryAttributes(&reader, i);
        }
        entry.hasWriteTime = EntryHasWriteTime(&reader, i);
        if (entry.hasWriteTime) {
            entry.writeTime = EntryWriteTime(&reader, i);
        }
        entry.hasCrc = SzBitWithVals_Check(&db.CRCs, i);
        if (entry.hasCrc) {
            entry.crc = db.CRCs.Vals[i];
        }
        // Names longer than kMaxNameUnits are not extracted, as CheckNames reports them anyway.
        // Entries without a block are still tried.
        if (checkData && entry.nameUnits <= kMaxNameUnits &&
            (entry.block < 0 || !blockFailed[static_cast<size_t>(entry.block)])) {
            // Cleared before each attempt, so that a value found after a failure belongs to this
            // entry and not to an earlier one.
            reader.refusedAllocation = 0;
            // Payload entries of streaming blocks are checked as the program
            // reads them, in pieces: an image of gigabytes needs no more
            // memory here than there.
            entry.extractResult = runtimeDllValid == nullptr && EntryCanStream(&reader, i)
                                      ? CheckStreamedEntry(&stream, &reader, i)
                                      : ExtractEntry(&reader, i);
            // The DLL test in the last branch looks straight into the reader's block buffer, which
            // holds the entry after ExtractEntry and not after streaming. That is why the runtime
            // archive takes the ExtractEntry path throughout.
            if (entry.extractResult != SZ_OK) {
                problems->push_back(std::string(label) + " entry '" + entry.name +
                                    "' does not extract: " + Result(entry.extractResult));
                if (reader.refusedAllocation != 0 && entry.block >= 0) {
                    const BlockInfo &block = info->blocks[static_cast<size_t>(entry.block)];
                    problems->push_back(std::string(label) + " block " +
                                        std::to_string(entry.block) + " (" + block.coders + ")" +
                                        RefusalText(reader.refusedAllocation));
                }
                if (entry.block >= 0) {
                    blockFailed[static_cast<size_t>(entry.block)] = true;
                }
            } else if (runtimeDllValid != nullptr && entry.name == "ZUDuve.dll") {
                *runtimeDllValid =
                    IsI386Dll(reader.blockBuffer + reader.entryOffset, reader.entrySize);
            }
        }
        info->entries.push_back(entry);
    }
    // The stream was begun on this reader, so it is closed before the reader is released.
    CloseEntryStream(&stream);
    ReleaseArchiveReader(&reader);
}

// Archives made on Unix keep the file mode in the attributes' high bits; the
// program applies only the Windows bits of them.
void CheckUnixModes(const ArchiveInfo &archive, const char *label,
                    std::vector<std::string> *warnings) {
    // Entries are counted and reported in a single warning, since an archive made on Unix tends to
    // carry these bits on all its entries.
    size_t count = 0;
    for (const EntryInfo &entry : archive.entries) {
        count += entry.hasAttributes && HasUnixModeBits(entry.attributes) ? 1 : 0;
    }
    if (count > 0) {
        warnings->push_back(std::string(label) + " archive: " + std::to_string(count) +
                            " entries carry Unix mode bits (made on Unix); Windows gets only "
                            "their low 15 attribute bits");
    }
}

// Checks each name by itself, then all of them together for clashes. Names that failed the first
// check still take part in the second, and the folder flags are kept at the same index as the
// names. The NUL is subtracted for the message, so 300 units are shown as 299 characters.
void CheckNames(const ArchiveInfo &archive, const char *label, std::vector<std::string> *problems) {
    std::vector<std::string> names;
    std::vector<bool> folders;
    for (const EntryInfo &entry : archive.entries) {
        if (entry.nameUnits > kMaxNameUnits) {
            problems->push_back(std::string(label) + " entry '" + entry.name.substr(0, 40) +
                                "...' has a name of " + std::to_string(entry.nameUnits - 1) +
                                " characters; the start-up program stops at names over 258");
        } else {
            const std::string why = CheckEntryName(entry.name);
            if (!why.empty()) {
                problems->push_back(std::string(label) + " entry '" + entry.name + "' " + why);
            }
        }
        names.push_back(entry.name);
        folders.push_back(entry.isFolder);
    }
    for (const std::string &clash : FindNameClashes(names, folders)) {
        problems->push_back(std::string(label) + " archive: " + clash);
    }
}

void CheckRuntimeContent(const ArchiveInfo &runtime, bool checkData, bool dllValid,
                         std::vector<std::string> *problems) {
    // A folder of the required name does not count as the file.
    for (const std::string &required : kRequiredRuntimeFiles) {
        bool present = false;
        for (const EntryInfo &entry : runtime.entries) {
            present = present || (!entry.isFolder && entry.name == required);
        }
        if (!present) {
            problems->push_back("the runtime archive lacks " + required);
        }
    }
    for (const EntryInfo &entry : runtime.entries) {
        if (entry.isFolder || entry.name.find('/') != std::string::npos) {
            problems->push_back("runtime entry '" + entry.name +
                                "' is not a file in the staging folder itself");
        }
        // The program holds this file open in the staging folder for its
        // whole run; an entry of that name could never be staged.
        if (Lower(entry.name) == kStagingLockName) {
            problems->push_back("runtime entry '" + entry.name +
                                "' takes the name of the staging folder's lock file");
        }
        // Skipped when the DLL was not extracted or failed to: dllValid is false then too, and the
        // failure has its own report already.
        if (checkData && entry.name == "ZUDuve.dll" && entry.extractResult == SZ_OK && !dllValid) {
            problems->push_back("ZUDuve.dll is not a 32-bit x86 Windows DLL");
        }
    }
}

// Checks that nothing unexpected follows packageEnd. Without a signature block the file has to end
// right there; with one, zero padding up to a multiple of 8 may come first, and the block has to
// reach the end of the file.
void CheckTail(const std::string &path, PackageInfo *info) {
    const uint64_t end = info->packageEnd;
    if (end > info->fileSize) {
        info->problems.push_back("packageEnd " + std::to_string(end) + " lies beyond the file's " +
                                 std::to_string(info->fileSize) + " bytes");
        return;
    }
    if (info->pe.securityOffset == 0 && info->pe.securitySize == 0) {
        info->paddingBytes = info->fileSize - end;
        if (info->fileSize != end) {
            info->problems.push_back(std::to_string(info->fileSize - end) +
                                     " bytes follow packageEnd, but the file has no signature "
                                     "block");
        }
        return;
    }
    // Rounds up to the next multiple of 8 and leaves exact multiples alone: 1001 gives 1008, and
    // 1008 stays 1008.
    const uint64_t aligned = (end + 7) / 8 * 8;
    const uint64_t table = info->pe.securityOffset;
    if (table != aligned) {
        info->problems.push_back("the signature block begins at " + std::to_string(table) +
                                 ", not at packageEnd rounded up to a multiple of 8 (" +
                                 std::to_string(aligned) + ")");
    }
    // Guards the subtraction and the read. A block that begins before packageEnd has already been
    // reported, since the rounded value is never below packageEnd.
    if (table >= end && table <= info->fileSize) {
        info->paddingBytes = table - end;
        for (uint8_t byte : ReadRange(path, end, static_cast<size_t>(table - end))) {
            if (byte != 0) {
                info->problems.push_back(
                    "the bytes between packageEnd and the signature block "
                    "are not all zero");
                break;
            }
        }
    }
    if (table + info->pe.securitySize != info->fileSize) {
        info->problems.push_back("the signature block (" + std::to_string(info->pe.securitySize) +
                                 " bytes at " + std::to_string(table) + ") does not end the file");
    }
}

}  // namespace

// Returns what could be read, even for a broken package; callers judge by problems. An early
// return also leaves out the name, content, tail and memory checks at the end.
PackageInfo ReadPackage(const std::string &path, bool checkData) {
    PackageInfo info;
    // The tables have to exist before the 7z reader computes its first CRC.
    EnsureCrcTables();
    {
        std::ifstream file(FilePath(path), std::ios::binary | std::ios::ate);
        if (!file) {
            info.problems.push_back("cannot open " + path);
            return info;
        }
        info.fileSize = static_cast<uint64_t>(file.tellg());
    }
    // A shorter file is filled up with zeros, so the header parsers always get kImageHeadBytes
    // bytes.
    std::vector<uint8_t> head = ReadRange(path, 0, kImageHeadBytes);
    head.resize(kImageHeadBytes, 0);
    info.imageValid = ComputeImageEnd(head.data(), &info.imageEnd);
    if (!info.imageValid) {
        info.problems.push_back(
            "the start-up program rejects the executable's headers (MZ, PE "
            "or section table within the first 4096 bytes)");
        return info;
    }
    // A wrong kind of executable is reported without returning, because imageEnd is known and the
    // package behind it can still be read.
    const std::string peProblem = ReadPeFields(head, &info.pe);
    if (!peProblem.empty()) {
        info.problems.push_back("the image is no 32-bit Windows executable: " + peProblem);
    } else if (info.pe.machine != kMachineI386) {
        info.problems.push_back("the image is not built for x86 (machine " +
                                std::to_string(info.pe.machine) + ")");
    }
    // Computed in 64 bits so that an imageEnd near the 32-bit limit cannot wrap to a small number.
    // The largest value that passes is 0x7FFFFFFD.
    if (uint64_t{info.imageEnd} + 2 >= kTwoGiB) {
        info.problems.push_back(
            "imageEnd lies at or above 2 GiB; the start-up program cannot "
            "seek to its header");
        return info;
    }
    const std::vector<uint8_t> header = ReadRange(path, info.imageEnd, kPackageHeaderBytes);
    if (header.size() < kPackageHeaderBytes) {
        info.problems.push_back("the file ends inside the package header at imageEnd " +
                                std::to_string(info.imageEnd));
        return info;
    }
    info.headerRead = true;
    info.magic[0] = header[0];
    info.magic[1] = header[1];
    DecodePackageHeader(header.data(), &info.payloadLength, &info.packageEnd);
    if (header[0] != 'Q' || header[1] != 'K') {
        info.problems.push_back("the package header does not begin with \"QK\"");
    }
    const uint64_t payloadOffset = uint64_t{info.imageEnd} + kPackageHeaderBytes;
    if (payloadOffset >= kFourGiB) {
        info.problems.push_back("the payload archive begins at or above 4 GiB");
    }
    ReadArchive(path, payloadOffset, checkData, "payload", &info.payload, &info.problems, nullptr);
    // The length worked out from the archive itself is held against the one in the package header;
    // the search for the runtime archive goes by the header's.
    if (info.payload.found && info.payload.length != info.payloadLength) {
        info.problems.push_back("the payload archive is " + std::to_string(info.payload.length) +
                                " bytes long, but the header says " +
                                std::to_string(info.payloadLength));
    }
    // The full header was read, so payloadOffset is at most fileSize and the subtraction cannot
    // wrap. Adding payloadLength to the offset instead could wrap for a huge value.
    if (info.payloadLength > info.fileSize - payloadOffset) {
        info.problems.push_back("payloadLength runs past the end of the file");
        return info;
    }

    const uint64_t searchStart = payloadOffset + info.payloadLength;
    CSzFile file;
    File_Construct(&file);
    uint64_t runtimeOffset = 0;
    bool found = false;
    if (OpenSdkFile(&file, path) == 0) {
        found = FindArchiveSignature(&file, searchStart, &runtimeOffset);
        File_Close(&file);
    }
    bool dllValid = false;
    if (!found) {
        info.problems.push_back("no runtime archive behind the payload archive");
    } else {
        // The search may find the signature further on. Such a gap is reported, and the archive is
        // read at the place where it was found.
        if (runtimeOffset != searchStart) {
            info.problems.push_back(std::to_string(runtimeOffset - searchStart) +
                                    " bytes lie between the payload and the runtime archive");
        }
        ReadArchive(path, runtimeOffset, checkData, "runtime", &info.runtime, &info.problems,
                    &dllValid);
        if (info.runtime.found && runtimeOffset + info.runtime.length != info.packageEnd) {
            info.problems.push_back("the runtime archive ends at " +
                                    std::to_string(runtimeOffset + info.runtime.length) +
                                    ", but packageEnd says " + std::to_string(info.packageEnd));
        }
    }
    CheckNames(info.payload, "payload", &info.problems);
    CheckUnixModes(info.payload, "payload", &info.warnings);
    CheckUnixModes(info.runtime, "runtime", &info.warnings);
    // With no opened runtime archive the entry list is empty, and each required file would be
    // reported missing on top of the real cause.
    if (info.runtime.openResult == SZ_OK) {
        CheckNames(info.runtime, "runtime", &info.problems);
        CheckRuntimeContent(info.runtime, checkData, dllValid, &info.problems);
    }
    CheckTail(path, &info);
    CheckMemoryNeed(&info);
    return info;
}

// Takes the maximum over the blocks of both archives, not their sum, and adds the look-ahead
// buffer once. On a tie the earlier block wins, payload before runtime. The result points into
// info, so it must not outlive info or a change to its block lists.
MemoryNeed ProgramMemoryNeed(const PackageInfo &info) {
    MemoryNeed need;
    for (const auto &[label, archive] :
         {std::pair<const char *, const ArchiveInfo *>{"payload", &info.payload},
          std::pair<const char *, const ArchiveInfo *>{"runtime", &info.runtime}}) {
        for (size_t i = 0; i < archive->blocks.size(); ++i) {
            const BlockInfo &block = archive->blocks[i];
            if (need.info == nullptr || block.decodeMemory > need.info->decodeMemory) {
                need.label = label;
                need.block = i;
                need.info = &block;
            }
        }
    }
    if (need.info != nullptr) {
        need.bytes = need.info->decodeMemory + kLookAheadBytes;
    }
    return need;
}

// A need equal to the limit passes. The advice depends on how the block is decoded: a streaming
// block's need follows its dictionary, any other block's need follows its unpacked size.
void CheckMemoryNeed(PackageInfo *info) {
    const MemoryNeed need = ProgramMemoryNeed(*info);
    if (need.info == nullptr || need.bytes <= kProgramMemoryLimit) {
        return;
    }
    std::string problem = std::string(need.label) + " block " + std::to_string(need.block) + " (" +
                          need.info->coders + ") needs " + Mebibytes(need.bytes) +
                          " to extract, more than the " + Mebibytes(kProgramMemoryLimit) +
                          " a 32-bit program can count on; ";
    if (need.info->streams) {
        problem += "pack it with a smaller dictionary";
    } else {
        problem +=
            "split it into smaller solid groups, or pack it with LZMA2 or LZMA (alone or "
            "behind one branch filter or Delta), which extracts through its dictionary";
    }
    info->problems.push_back(problem);
}

}  // namespace qkpack
