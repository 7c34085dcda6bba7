#include "launcher/runtime_staging.h"

#include <windows.h>
#include <commctrl.h>

#include "base/fs_helpers.h"
#include "base/launcher_state.h"
#include "extract/entry_writer.h"
#include "extract/stream_entry.h"
#include "format/archive_reader.h"
#include "format/entry_name_rule.h"
#include "format/package_layout.h"
#include "launcher/package_header.h"
#include "launcher/startup_failure.h"
#include "launcher/startup_silent.h"

namespace {

// Pages need user32, the common controls and the theme, and loading them
// takes longer than staging does (under Wine the font subsystem alone takes
// about 50 ms): a run that may show pages loads them on another thread
// meanwhile. The runtime library's load waits for the loader's lock, so
// they are there before the library's first call.
DWORD WINAPI LoadUserInterface(void *) {
    InitCommonControls();
    return 0;
}

// Turns each "/" into a backslash, making the folders named before it.
void MakeEntryFolders(wchar_t *fullPath, wchar_t *name) {
    for (wchar_t *p = name; *p; ++p) {
        if (*p == L'/') {
            *p = L'\0';
            CreateDirectoryChain(fullPath);
            *p = L'\\';
        }
    }
}

int WriteEntryFile(ArchiveReader *reader, UInt32 index, const wchar_t *fullPath) {
    // OutFile_OpenW's create, but only where nothing is: the existence test
    // comes from the create itself, which saves a directory search per file
    // (a costly one under Wine). The boxes stay those of the two tests.
    CSzFile out;
    File_Construct(&out);
    out.handle = CreateFileW(fullPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out.handle == INVALID_HANDLE_VALUE) {
        StartupBox(PathExists(fullPath) ? L"Duplicate file found while unpacking data"
                                        : L"Can't open output file",
                   nullptr, MB_ICONERROR);
        return kRuntime;
    }
    return WriteDecodedEntry(reader, index, &out, fullPath) == 0 ? kStartupOk : kRuntime;
}

// The runtime library is most of what staging decodes: its block takes
// longer than creating and writing every other file. A second reader of its
// own decodes the last entry's block meanwhile, and the entries of that
// block are written from it. Where it failed, the first reader decodes the
// block again and meets the same error: results and boxes stay those of
// one reader. The end of the decoding is an event of its own, not the
// thread's end: a thread ends under the loader's lock, which an interactive
// run's user-interface thread holds for a long while.
struct AheadDecode {
    ArchiveReader reader;
    HANDLE done;  // set once the thread no longer touches the reader
    SRes result;
};

AheadDecode ahead = {};

int OpenRuntimeArchive(ArchiveReader *reader) {
    if (OpenArchiveFile(reader, launcherState.modulePath) != 0) {
        return kCorruptData;
    }
    uint64_t position;
    if (!FindRuntimeArchive(&reader->inStream.file, &position)) {
        return kCorruptData;
    }
    if (SeekArchiveStart(reader, position) != 0) {
        return kCorruptData;
    }
    if (AttachLookAhead(reader) != SZ_OK) {
        return kCorruptData;
    }
    if (OpenArchiveDatabase(reader) != SZ_OK) {
        return kCorruptData;
    }
    return kStartupOk;
}

DWORD WINAPI DecodeLastBlock(void *) {
    ahead.result = SZ_ERROR_FAIL;
    UInt32 count;
    if (OpenRuntimeArchive(&ahead.reader) == kStartupOk &&
        (count = EntryCount(&ahead.reader)) > 0) {
        ahead.result = ExtractEntry(&ahead.reader, count - 1);
    }
    const uint32_t payload = launcherState.imageEnd + static_cast<uint32_t>(kPackageHeaderBytes);
    const bool early = StartIsSilent() && OpenEarlyBlock(launcherState.modulePath, payload);
    SetEvent(ahead.done);
    if (early) {
        RunEarlyBlock();
    }
    return 0;
}

// The reader that holds entry `index`'s block decoded: the second one when
// the block is the last entry's and that reader has decoded it, else
// `reader`.
ArchiveReader *SourceOf(ArchiveReader *reader, UInt32 index) {
    UInt32 block = reader->db.FileToFolder[index];
    if (ahead.done == nullptr || block == kNoBlock ||
        block != reader->db.FileToFolder[EntryCount(reader) - 1]) {
        return reader;
    }
    WaitForSingleObject(ahead.done, INFINITE);
    return ahead.result == SZ_OK ? &ahead.reader : reader;
}

int StageEntries(ArchiveReader *reader) {
    wchar_t *fullPath = launcherState.stagingPath;
    wchar_t *name = fullPath + launcherState.stagingLength;
    UInt32 count = EntryCount(reader);
    for (UInt32 i = 0; i < count; ++i) {
        // ExtractEntry resets the entry's offset and size.
        if (GetEntryNameLength(reader, i) > kMaxNameUnits) {
            return kRuntime;
        }
        CopyEntryName(reader, i, reinterpret_cast<UInt16 *>(name));
        // A name that climbs out of the staging folder comes from a damaged
        // or hostile archive; nothing of it is written.
        if (IsUnsafeEntryName(name)) {
            return kCorruptData;
        }
        ArchiveReader *source = SourceOf(reader, i);
        SRes extracted = ExtractEntry(source, i);
        if (extracted != SZ_OK) {
            return extracted == SZ_ERROR_MEM ? kRuntime : kCorruptData;
        }
        MakeEntryFolders(fullPath, name);
        if (EntryIsDirectory(reader, i)) {
            CreateDirectoryChain(fullPath);
            continue;
        }
        int result = WriteEntryFile(source, i, fullPath);
        if (result != kStartupOk) {
            return result;
        }
    }
    return kStartupOk;
}

}  // namespace

void StartRuntimeDecode() {
    PrepareArchiveReader(&ahead.reader);
    ahead.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread =
        ahead.done ? CreateThread(nullptr, 0, DecodeLastBlock, nullptr, 0, nullptr) : nullptr;
    if (thread) {
        CloseHandle(thread);
    } else if (ahead.done) {
        CloseHandle(ahead.done);
        ahead.done = nullptr;
    }
}

void StopRuntimeDecode() {
    // Without the thread the second reader holds nothing yet.
    if (ahead.done) {
        WaitForSingleObject(ahead.done, INFINITE);
        CloseHandle(ahead.done);
        ahead.done = nullptr;
        ReleaseArchiveReader(&ahead.reader);
    }
}

int StageRuntime() {
    if (!StartIsSilent()) {
        HANDLE thread = CreateThread(nullptr, 0, LoadUserInterface, nullptr, 0, nullptr);
        if (thread) {
            CloseHandle(thread);
        }
    }
    ArchiveReader reader;
    PrepareArchiveReader(&reader);
    int result = OpenRuntimeArchive(&reader);
    if (result == kStartupOk) {
        result = StageEntries(&reader);
    }
    StopRuntimeDecode();
    ReleaseArchiveReader(&reader);
    launcherState.stagingPath[launcherState.stagingLength] = L'\0';
    return result;
}
