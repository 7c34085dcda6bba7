#include "extract/entry_writer.h"

#include <windows.h>

int WriteDecodedEntry(const ArchiveReader *reader, UInt32 index, CSzFile *file,
                      const wchar_t *path) {
    size_t size = reader->entrySize;
    size_t written = size;
    bool writeFailed = File_Write(file, reader->blockBuffer + reader->entryOffset, &written) != 0 ||
                       written != size;
    return FinishEntryFile(reader, index, file, path, writeFailed);
}

int FinishEntryFile(const ArchiveReader *reader, UInt32 index, CSzFile *file, const wchar_t *path,
                    bool writeFailed) {
    if (!writeFailed && EntryHasWriteTime(reader, index)) {
        UInt64 stored = EntryWriteTime(reader, index);
        FILETIME writeTime;
        writeTime.dwLowDateTime = static_cast<DWORD>(stored);
        writeTime.dwHighDateTime = static_cast<DWORD>(stored >> 32);
        SetFileTime(file->handle, nullptr, nullptr, &writeTime);
    }
    WRes closeResult = File_Close(file);
    // A file not written whole is deleted: cut short but stamped with the
    // archive's time, it would pass for the genuine file.
    if (writeFailed || closeResult != 0) {
        DeleteFileW(path);
        return writeFailed ? kEntryWriteFailed : static_cast<int>(closeResult);
    }
    if (EntryHasAttributes(reader, index)) {
        SetFileAttributesW(path, WindowsAttributes(EntryAttributes(reader, index)));
    }
    return 0;
}
