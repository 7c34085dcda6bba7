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
    // Time and attributes in one call through the open handle: set by path
    // after the close, the attributes cost a second open of the file (under
    // Wine a fifth of a file's whole cost). Zero leaves a field as it is.
    FILE_BASIC_INFO basic = {};
    if (!writeFailed) {
        if (EntryHasWriteTime(reader, index)) {
            basic.LastWriteTime.QuadPart = static_cast<LONGLONG>(EntryWriteTime(reader, index));
        }
        if (EntryHasAttributes(reader, index)) {
            // As SetFileAttributesW does: never zero, which would mean "no change".
            basic.FileAttributes = WindowsAttributes(EntryAttributes(reader, index)) |
                                   FILE_ATTRIBUTE_NORMAL;
        }
        // A file system may refuse stored attributes that a file cannot
        // have (such as the folder bit): that must not cost the time.
        if (!SetFileInformationByHandle(file->handle, FileBasicInfo, &basic, sizeof basic) &&
            basic.FileAttributes != 0) {
            basic.FileAttributes = 0;
            SetFileInformationByHandle(file->handle, FileBasicInfo, &basic, sizeof basic);
        }
    }
    WRes closeResult = File_Close(file);
    // A file not written whole is deleted: cut short but stamped with the
    // archive's time, it would pass for the genuine file.
    if (writeFailed || closeResult != 0) {
        if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) {
            SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        }
        DeleteFileW(path);
        return writeFailed ? kEntryWriteFailed : static_cast<int>(closeResult);
    }
    return 0;
}
