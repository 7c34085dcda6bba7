#include "launcher/runtime_staging.h"

#include <windows.h>

#include "archive/archive_reader.h"
#include "launcher/fs_helpers.h"
#include "launcher/launcher_state.h"
#include "launcher/package_layout.h"
#include "launcher/startup_failure.h"

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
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
    if (PathExists(fullPath)) {
        MessageBoxW(nullptr, L"Duplicate file found while unpacking data", nullptr, MB_ICONERROR);
        return kRuntime;
    }
    CSzFile out;
    File_Construct(&out);
    if (OutFile_OpenW(&out, fullPath) != 0) {
        MessageBoxW(nullptr, L"Can't open output file", nullptr, MB_ICONERROR);
        return kRuntime;
    }
    size_t written = reader->entrySize;
    bool writeFailed = File_Write(&out, reader->blockBuffer + reader->entryOffset, &written) != 0 ||
                       written != reader->entrySize;
    if (EntryHasWriteTime(reader, index)) {
        const CNtfsFileTime &stored = reader->db.MTime.Vals[index];
        FILETIME writeTime = {stored.Low, stored.High};
        SetFileTime(out.handle, nullptr, nullptr, &writeTime);
    }
    bool closeFailed = File_Close(&out) != 0;
    if (writeFailed || closeFailed) {
        return kRuntime;
    }
    if (EntryHasAttributes(reader, index)) {
        SetFileAttributesW(fullPath, reader->db.Attribs.Vals[index]);
    }
    return kStartupOk;
}

int StageEntries(ArchiveReader *reader) {
    wchar_t *fullPath = launcherState.stagingPath;
    wchar_t *name = fullPath + launcherState.stagingLength;
    UInt32 count = EntryCount(reader);
    for (UInt32 i = 0; i < count; ++i) {
        reader->entryOffset = 0;
        reader->entrySize = 0;
        if (GetEntryNameLength(reader, i) > kMaxNameUnits) {
            return kRuntime;
        }
        CopyEntryName(reader, i, reinterpret_cast<UInt16 *>(name));
        // A name that climbs out of the staging folder comes from a damaged
        // or hostile archive; nothing of it is written.
        if (!IsContainedEntryName(name)) {
            return kCorruptData;
        }
        SRes extracted = ExtractEntry(reader, i);
        if (extracted != SZ_OK) {
            return extracted == SZ_ERROR_MEM ? kRuntime : kCorruptData;
        }
        MakeEntryFolders(fullPath, name);
        if (EntryIsDirectory(reader, i)) {
            CreateDirectoryChain(fullPath);
            continue;
        }
        int result = WriteEntryFile(reader, i, fullPath);
        if (result != kStartupOk) {
            return result;
        }
    }
    return kStartupOk;
}

int StageFromPackage(ArchiveReader *reader) {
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
    return StageEntries(reader);
}

}  // namespace

bool IsContainedEntryName(const wchar_t *name) {
    if (IsSeparator(name[0])) {
        return false;
    }
    const wchar_t *component = name;
    for (const wchar_t *p = name;; ++p) {
        if (*p == L':') {
            return false;
        }
        if (*p == L'\0' || IsSeparator(*p)) {
            if (p - component == 2 && component[0] == L'.' && component[1] == L'.') {
                return false;
            }
            if (*p == L'\0') {
                return true;
            }
            component = p + 1;
        }
    }
}

int StageRuntime() {
    ArchiveReader reader;
    PrepareArchiveReader(&reader);
    int result = StageFromPackage(&reader);
    ReleaseArchiveReader(&reader);
    launcherState.stagingPath[launcherState.stagingLength] = L'\0';
    return result;
}
