// qkpack verify against the start-up program: whatever verify accepts, the
// program's own reading code (package header, runtime search, archive walk,
// entry-name rule) reads the same way, entry for entry and byte for byte.
#include <string.h>
#include <windows.h>

#include <sstream>
#include <vector>

#include "format/archive_reader.h"
#include "format/entry_name_rule.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file.h"
#include "launcher/package_header.h"
#include "base/launcher_state.h"
#include "format/package_layout.h"
#include "packager/package_reader.h"
#include "packager/package_report.h"
#include "packager/text_utf.h"

namespace {

// One entry as the program's reading code sees it. The size and CRC stay 0 unless extraction
// succeeded, so they mean something only beside an SZ_OK result.
struct ProgramEntry {
    std::u16string name;
    bool isFolder = false;
    SRes result = SZ_ERROR_FAIL;
    size_t size = 0;
    uint32_t crc = 0;
};

// The walk as staging and extraction do it, from the archive at `offset`.
bool ProgramWalk(const std::string &path, uint64_t offset, std::vector<ProgramEntry> *entries) {
    ArchiveReader reader;
    PrepareArchiveReader(&reader);
    bool opened = OpenArchiveFile(&reader, path.c_str()) == 0 &&
                  SeekArchiveStart(&reader, offset) == 0 && AttachLookAhead(&reader) == SZ_OK;
    if (!opened) {
        // ReleaseArchiveReader below runs on both paths, so a reader whose open failed gets an
        // empty database in place of the one OpenArchiveDatabase would have filled.
        InitEmptyDatabase(&reader);
    } else {
        opened = OpenArchiveDatabase(&reader) == SZ_OK;
    }
    for (UInt32 i = 0; opened && i < EntryCount(&reader); ++i) {
        ProgramEntry entry;
        const size_t units = GetEntryNameLength(&reader, i);
        // The length counts the terminating NUL, so "a.txt" gives 6 units and keeps 5. At least
        // one unit must be there, or end() - 1 below would step before an empty vector.
        FUZZ_CHECK(units >= 1 && units <= kMaxNameUnits);
        std::vector<UInt16> name(units);
        CopyEntryName(&reader, i, name.data());
        entry.name.assign(name.begin(), name.end() - 1);
        entry.isFolder = EntryIsDirectory(&reader, i);
        // Size, buffer and offset are taken from the reader's own fields, so they are used here,
        // before the next round extracts another entry into the same reader.
        entry.result = ExtractEntry(&reader, i);
        if (entry.result == SZ_OK) {
            entry.size = reader.entrySize;
            // The buffer is null for an entry of nothing but empty files.
            entry.crc = reader.entrySize == 0
                            ? CrcCalc("", 0)
                            : CrcCalc(reader.blockBuffer + reader.entryOffset, reader.entrySize);
        }
        // An entry that failed to extract is listed too, which keeps the indexes in step with
        // verify's list and lets CompareArchive see the failure.
        entries->push_back(entry);
    }
    ReleaseArchiveReader(&reader);
    return opened;
}

// Walks the archive at the offset again with the program's code and matches it with verify's list
// by position, so the order of entries counts as well.
void CompareArchive(const std::string &path, uint64_t offset, const qkpack::ArchiveInfo &verified,
                    bool payload) {
    std::vector<ProgramEntry> entries;
    FUZZ_CHECK(ProgramWalk(path, offset, &entries));
    // Equal counts come first, because the loop indexes both lists with the same i.
    FUZZ_CHECK(entries.size() == verified.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const ProgramEntry &read = entries[i];
        const qkpack::EntryInfo &expected = verified.entries[i];
        std::string name;
        FUZZ_CHECK(qkpack::Utf16ToUtf8(read.name, &name));
        FUZZ_CHECK(name == expected.name);
        FUZZ_CHECK(read.name.size() + 1 == expected.nameUnits);
        FUZZ_CHECK(read.isFolder == expected.isFolder);
        FUZZ_CHECK(read.result == SZ_OK);
        if (!read.isFolder) {
            FUZZ_CHECK(read.size == expected.size);
        }
        if (expected.hasCrc) {
            FUZZ_CHECK(read.crc == expected.crc);
        }
        if (payload) {
            // Each UTF-16 unit becomes one wchar_t, and a surrogate pair stays two units. Only
            // payload names are held to the entry-name rule.
            std::wstring wide(read.name.begin(), read.name.end());
            FUZZ_CHECK(!IsUnsafeEntryName(wide.c_str()));
        }
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    return MutateKeepingSevenZipCrcs(data, size, maxSize, seed);
}

// The comparison runs one way: input that verify rejects ends early, and nothing is claimed about
// how the program would read it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    EnsureSdkCrcTable();
    const std::string path = StoreAsFile(data, size);
    const qkpack::PackageInfo info = qkpack::ReadPackage(path, true);
    // The text is thrown away. The three printers run before the early return so that they also
    // meet rejected packages.
    std::ostringstream report;
    qkpack::PrintVerification(info, report);
    qkpack::PrintInspection(info, report);
    qkpack::PrintInspectionJson(info, report);
    if (!info.problems.empty()) {
        return 0;
    }

    SetMemoryFile(data, size);
    // One process runs many inputs, so fields left from the previous one are cleared before the
    // header is read.
    memset(&launcherState, 0, sizeof launcherState);
    wcscpy(launcherState.modulePath, L"Z:\\package.exe");
    launcherState.packageFile = CreateFileW(launcherState.modulePath, GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
    const bool headerRead = ReadPackageHeader();
    CloseHandle(launcherState.packageFile);
    FUZZ_CHECK(headerRead);
    FUZZ_CHECK(launcherState.imageEnd == info.imageEnd);
    FUZZ_CHECK(launcherState.payloadLength == info.payloadLength);
    FUZZ_CHECK(launcherState.packageEnd == info.packageEnd);

    CSzFile file;
    File_Construct(&file);
    FUZZ_CHECK(InFile_Open(&file, path.c_str()) == 0);
    uint64_t runtimeOffset = 0;
    // The search is given only the file and depends on the payload length that ReadPackageHeader
    // left in launcherState, so the header must be read first.
    const bool found = FindRuntimeArchive(&file, &runtimeOffset);
    File_Close(&file);
    FUZZ_CHECK(found && runtimeOffset == info.runtime.offset);

    // The program starts the payload walk at a 32-bit offset.
    const uint32_t payloadOffset =
        launcherState.imageEnd + static_cast<uint32_t>(kPackageHeaderBytes);
    // An image end of 4096 plus the 18 header bytes puts the payload at 4114.
    FUZZ_CHECK(payloadOffset == info.payload.offset);
    CompareArchive(path, payloadOffset, info.payload, true);
    CompareArchive(path, runtimeOffset, info.runtime, false);
    return 0;
}
