// DeleteTree (declared in fs_helpers.h): the teardown of a folder tree
// through handles.
#include <windows.h>
#include <wchar.h>

#include "base/buffers.h"
#include "base/fs_helpers.h"

void (*deleteTreeEntryHook)(const wchar_t *path) = nullptr;

namespace {

bool IsDotEntry(const wchar_t *name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Others may go on reading and writing the entry, but while the handle is
// open nobody renames, deletes or replaces it.
HANDLE OpenEntry(const wchar_t *path) {
    if (deleteTreeEntryHook) {
        deleteTreeEntryHook(path);
    }
    return CreateFileW(path,
                       DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

unsigned long DeleteThrough(HANDLE entry) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition)
               ? 0
               : GetLastError();
}

// A read-only file refuses deletion; its attributes are cleared through the
// handle, which never reaches a link's target.
unsigned long ClearAttributes(HANDLE entry, DWORD attributes) {
    if (!(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
        return 0;
    }
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic) ? 0
                                                                                  : GetLastError();
}

unsigned long DeleteEntry(wchar_t *path);

// Room for one entry with the longest name at least; each level of the
// tree has its own, as the listing goes on after each entry's deletion.
constexpr DWORD kListingBytes = 1024;

// Deletes what the folder held by `folder`, at `path` (no trailing
// separator), holds. The listing comes through the held handle itself; the
// path is restored on return.
unsigned long DeleteChildren(HANDLE folder, wchar_t *path) {
    size_t length = wcslen(path);
    alignas(8) BYTE listing[kListingBytes];
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, kind, listing, sizeof listing)) {
            DWORD error = GetLastError();
            return error == ERROR_NO_MORE_FILES ? 0 : error;
        }
        kind = FileIdBothDirectoryInfo;
        const BYTE *record = listing;
        for (;;) {
            const FILE_ID_BOTH_DIR_INFO *entry =
                reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(record);
            size_t nameUnits = entry->FileNameLength / sizeof(wchar_t);
            if (length + 1 + nameUnits + 2 > static_cast<size_t>(kPathCapacity)) {
                return ERROR_FILENAME_EXCED_RANGE;
            }
            path[length] = L'\\';
            wmemcpy(path + length + 1, entry->FileName, nameUnits);
            path[length + 1 + nameUnits] = L'\0';
            unsigned long error = IsDotEntry(path + length + 1) ? 0 : DeleteEntry(path);
            path[length] = L'\0';
            if (error != 0) {
                return error;
            }
            if (entry->NextEntryOffset == 0) {
                break;
            }
            record += entry->NextEntryOffset;
        }
    }
}

unsigned long DeleteEntry(wchar_t *path) {
    HANDLE entry = OpenEntry(path);
    if (entry == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    // Only the attributes: the full information asks for the volume's serial
    // number too, which under Wine is a round trip to the mount manager for
    // each entry.
    FILE_ATTRIBUTE_TAG_INFO information;
    if (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &information,
                                      sizeof information)) {
        unsigned long error = GetLastError();
        CloseHandle(entry);
        return error;
    }
    DWORD attributes = information.FileAttributes;
    // Asked once the handle is open. Some file systems (Wine's among them)
    // open a link's target even when told not to and show the link only by
    // its path; then the handle is not the link and must not delete.
    DWORD pathAttributes = GetFileAttributesW(path);
    // A link goes through its handle at once, a folder once it is empty, a
    // file once nothing read-only stops it.
    unsigned long error = 0;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (pathAttributes != INVALID_FILE_ATTRIBUTES &&
            (pathAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            CloseHandle(entry);
            BOOL removed = (pathAttributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path)
                                                                       : DeleteFileW(path);
            return removed ? 0 : GetLastError();
        }
        error = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? DeleteChildren(entry, path)
                                                        : ClearAttributes(entry, attributes);
    }
    if (error == 0) {
        error = DeleteThrough(entry);
    }
    CloseHandle(entry);
    return error;
}

}  // namespace

unsigned long DeleteTree(wchar_t *folderPath) {
    size_t length = wcslen(folderPath);
    if (length == 0 || folderPath[length - 1] != L'\\') {
        return ERROR_INVALID_NAME;
    }
    folderPath[length - 1] = L'\0';
    unsigned long error = DeleteEntry(folderPath);
    folderPath[length - 1] = L'\\';
    folderPath[length] = L'\0';
    return error;
}
