#include "packager/block_compressor.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>

#include "7z.h"
#include "7zAlloc.h"
#include "7zFile.h"
#include "packager/crc32.h"
#include "packager/pack_error.h"
#include "packager/host_files.h"
#include "packager/text_utf.h"
#include "packager/tool_runner.h"

namespace qkpack {

const std::vector<std::string> kPayloadMethod = {"-m0=LZMA2:d=24m"};
const std::vector<std::string> kRuntimeMethod = {"-m0=Copy", "-mf=off"};
const std::vector<std::string> kHeaderMethod = {"-m0=LZMA:d=4k"};

namespace {

const ISzAlloc kHeapAlloc = {SzAlloc, SzFree};

// A scratch archive opened with the SDK's reader; released on every path.
struct ScratchArchive {
    CFileInStream file;
    CLookToRead2 look;
    CSzArEx db;
    bool fileOpen = false;

    // Puts everything the destructor releases into an empty state first. Open is a separate call,
    // so when it throws half way the object is already constructed and its destructor still runs.
    ScratchArchive() {
        FileInStream_CreateVTable(&file);
        File_Construct(&file.file);
        LookToRead2_CreateVTable(&look, False);
        look.buf = nullptr;
        SzArEx_Init(&db);
    }

    void Open(const std::string &path) {
        // SzArEx_Open checks CRCs with the SDK's global tables, so they must be filled before it.
        EnsureCrcTables();
        if (OpenSdkFile(&file.file, path) != 0) {
            throw PackError("cannot open 7zz's output " + path);
        }
        fileOpen = true;
        // The look stream reads through this 256 KiB buffer; buffer, size and source must all be
        // set before SzArEx_Open pulls data from it.
        look.buf = static_cast<Byte *>(ISzAlloc_Alloc(&kHeapAlloc, 1 << 18));
        if (look.buf == nullptr) {
            throw PackError("out of memory");
        }
        look.bufSize = 1 << 18;
        look.realStream = &file.vt;
        LookToRead2_INIT(&look);
        const SRes opened = SzArEx_Open(&db, &look.vt, &kHeapAlloc, &kHeapAlloc);
        if (opened != SZ_OK) {
            throw PackError("7zz's output " + path + " does not open (" + std::to_string(opened) +
                            ")");
        }
    }
    ~ScratchArchive() {
        SzArEx_Free(&db, &kHeapAlloc);
        ISzAlloc_Free(&kHeapAlloc, look.buf);
        if (fileOpen) {
            File_Close(&file.file);
        }
    }
    ScratchArchive(const ScratchArchive &) = delete;
    ScratchArchive &operator=(const ScratchArchive &) = delete;

    std::string Name(UInt32 index) const {
        // Called without a buffer, this returns the length in UTF-16 units with the terminating
        // zero counted: "a.txt" gives 6, and the `end() - 1` below keeps 5.
        const size_t units = SzArEx_GetFileNameUtf16(&db, index, nullptr);
        std::vector<UInt16> name(units);
        SzArEx_GetFileNameUtf16(&db, index, name.data());
        std::u16string utf16(name.begin(), name.end() - 1);
        std::string utf8;
        Utf16ToUtf8(utf16, &utf8);
        return utf8;
    }

    // Moves the file position underneath the look stream, so call it after Open has finished with
    // the headers. A file that ends early is caught by comparing `got` with the size asked for.
    std::vector<uint8_t> ReadAt(uint64_t offset, uint64_t size) {
        Int64 position = static_cast<Int64>(offset);
        if (File_Seek(&file.file, &position, SZ_SEEK_SET) != 0) {
            throw PackError("cannot read 7zz's output");
        }
        std::vector<uint8_t> bytes(size);
        size_t got = bytes.size();
        if (File_Read(&file.file, bytes.data(), &got) != 0 || got != bytes.size()) {
            throw PackError("cannot read 7zz's output");
        }
        return bytes;
    }
};

std::string NextScratchName(const std::string &folder, const char *stem) {
    // One atomic counter serves both stems and all threads, so successive calls give names such as
    // block0, bytes1, block2.
    static std::atomic<unsigned> counter{0};
    return folder + "/" + stem + std::to_string(counter++);
}

// 7zz's switches that every scratch archive shares: one solid block,
// exactly the chain asked for (no automatic filters), one thread so that
// the bytes do not depend on the machine, nothing of the files but data.
std::vector<std::string> CommonSwitches(const std::string &sevenZip, const std::string &archive,
                                        const std::vector<std::string> &method) {
    // -sse makes 7zz stop when an input cannot be opened, -spd takes names literally so that * and
    // ? are no wildcards, and -scsUTF-8 is the encoding of the list file. Callers append their
    // inputs after the archive name.
    std::vector<std::string> argv = {sevenZip,   "a",        "-t7z",     "-bd",      "-bso0",
                                     "-bsp0",    "-mhc=off", "-mtm=off", "-mtc=off", "-mta=off",
                                     "-mtr=off", "-mmt=1",   "-mf=off",  "-ms=on",   "-sse",
                                     "-spd",     "-scsUTF-8"};
    argv.insert(argv.end(), method.begin(), method.end());
    argv.push_back(archive);
    return argv;
}

CompressedBlock LiftBlock(const std::string &archivePath, const std::vector<std::string> &names) {
    ScratchArchive archive;
    archive.Open(archivePath);
    const CSzAr &ar = archive.db.db;
    // Also catches zero folders, which is what 7zz makes when there is no data to store.
    if (ar.NumFolders != 1) {
        throw PackError("7zz made " + std::to_string(ar.NumFolders) +
                        " blocks where one was asked for");
    }
    CompressedBlock block;
    // The SDK's per-folder arrays hold one entry more than there are folders, so entries 0 and 1
    // are the start and end of the only folder.
    const Byte *record = ar.CodersData + ar.FoCodersOffsets[0];
    const Byte *recordEnd = ar.CodersData + ar.FoCodersOffsets[1];
    block.folderRecord.assign(record, recordEnd);
    for (UInt32 i = ar.FoToCoderUnpackSizes[0]; i < ar.FoToCoderUnpackSizes[1]; ++i) {
        block.coderUnpackSizes.push_back(ar.CoderUnpackSizes[i]);
    }
    const UInt32 firstPack = ar.FoStartPackStreamIndex[0];
    const UInt32 endPack = ar.FoStartPackStreamIndex[1];
    for (UInt32 i = firstPack; i < endPack; ++i) {
        // PackPositions are running totals: 0, 100, 130 mean two streams of 100 and 30 bytes.
        block.packSizes.push_back(ar.PackPositions[i + 1] - ar.PackPositions[i]);
    }
    block.packedData = archive.ReadAt(archive.db.dataPos + ar.PackPositions[firstPack],
                                      ar.PackPositions[endPack] - ar.PackPositions[firstPack]);
    for (UInt32 i = 0; i < archive.db.NumFiles; ++i) {
        // An empty file belongs to no folder, so it is refused here just as a directory is.
        if (SzArEx_IsDir(&archive.db, i) || archive.db.FileToFolder[i] != 0) {
            throw PackError("7zz stored an entry outside the block");
        }
        if (!SzBitWithVals_Check(&archive.db.CRCs, i)) {
            throw PackError("7zz stored an entry without a CRC");
        }
        block.names.push_back(archive.Name(i));
        block.sizes.push_back(SzArEx_GetFileSize(&archive.db, i));
        block.crcs.push_back(archive.db.CRCs.Vals[i]);
    }
    // Sorted copies are compared because 7zz may store the files in another order. The block
    // itself keeps 7zz's order, in which names, sizes and crcs share an index and follow the
    // unpacked data.
    std::vector<std::string> expected = names;
    std::vector<std::string> got = block.names;
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    if (expected != got) {
        throw PackError("7zz's block does not hold the files it was given");
    }
    return block;
}

// Always throws, so the callers go on only after an exit code of 0. A negative code is left out of
// the message.
void ThrowToolFailure(const ToolResult &result) {
    std::string message = "7zz failed";
    if (result.exitCode >= 0) {
        message += " with exit code " + std::to_string(result.exitCode);
    }
    if (!result.output.empty()) {
        message += ":\n" + result.output;
    }
    throw PackError(message);
}

}  // namespace

CompressedBlock CompressBlock(const std::string &sevenZip, const std::string &root,
                              const std::vector<std::string> &names,
                              const std::vector<std::string> &method,
                              const std::string &scratchFolder) {
    const std::string archive = NextScratchName(scratchFolder, "block") + ".7z";
    const std::string list = archive + ".list";
    {
        // The inner scope closes the list, and so flushes it, before 7zz opens it.
        std::ofstream listFile(FilePath(list), std::ios::binary);
        for (const std::string &name : names) {
            listFile << name << '\n';
        }
        if (!listFile) {
            throw PackError("cannot write " + list);
        }
    }
    std::vector<std::string> argv = CommonSwitches(sevenZip, archive, method);
    argv.push_back("@" + list);
    const ToolResult result = RunTool(argv, root);
    if (result.exitCode != 0) {
        ThrowToolFailure(result);
    }
    return LiftBlock(archive, names);
}

// `bytes` must not be empty: 7zz makes no folder for an empty file, and LiftBlock then throws.
CompressedBlock CompressBytes(const std::string &sevenZip, const std::vector<uint8_t> &bytes,
                              const std::vector<std::string> &method,
                              const std::string &scratchFolder) {
    const std::string folder = NextScratchName(scratchFolder, "bytes");
    const std::string archive = folder + ".7z";
    {
        std::ofstream file(FilePath(folder + ".bin"), std::ios::binary);
        file.write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            throw PackError("cannot write " + folder + ".bin");
        }
    }
    // The name is relative because 7zz is run for the scratch folder, and it must equal the stored
    // name LiftBlock looks for: "/tmp/x/bytes3" gives "bytes3.bin".
    const std::string name = folder.substr(folder.rfind('/') + 1) + ".bin";
    std::vector<std::string> argv = CommonSwitches(sevenZip, archive, method);
    argv.push_back(name);
    const ToolResult result = RunTool(argv, scratchFolder);
    if (result.exitCode != 0) {
        ThrowToolFailure(result);
    }
    CompressedBlock block = LiftBlock(archive, {name});
    // LiftBlock has already made sure that there is exactly one entry, so crcs[0] exists; names
    // alone would not show that the content is right.
    if (block.crcs[0] != Crc32(bytes.data(), bytes.size())) {
        throw PackError("7zz's block does not hold the bytes it was given");
    }
    return block;
}

}  // namespace qkpack
