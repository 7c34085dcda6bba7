#include "base/fs_helpers.h"

#include <windows.h>
#include <wchar.h>

#include "base/buffers.h"

void AppendSeparator(wchar_t *path) {
    size_t length = wcslen(path);
    if (length == 0) {
        path[0] = L'\\';
        path[1] = L'\0';
        return;
    }
    if (path[length - 1] != L'\\' && length <= kShortPathCapacity - 2) {
        path[length] = L'\\';
        path[length + 1] = L'\0';
    }
}

void CutAtLastSeparator(wchar_t *path) {
    wchar_t *cut = wcsrchr(path, L'\\');
    if (!cut) {
        cut = wcsrchr(path, L'/');
    }
    if (cut) {
        *cut = L'\0';
        return;
    }
    wchar_t *colon = wcsrchr(path, L':');
    if (colon) {
        colon[1] = L'\0';
        return;
    }
    path[0] = L'\0';
}

bool IsDirectory(const wchar_t *path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const wchar_t *path) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(path, &data);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    return true;
}

unsigned long CreateDirectoryChain(const wchar_t *path) {
    wchar_t working[kShortPathCapacity];
    wchar_t prefix[kShortPathCapacity];
    size_t length = wcslen(path);
    if (length >= kShortPathCapacity) {
        return ERROR_WRITE_FAULT;
    }
    wmemcpy(working, path, length + 1);
    AppendSeparator(working);
    unsigned long result = 0;
    for (size_t i = 0; working[i]; ++i) {
        if (working[i] != L'\\') {
            continue;
        }
        if (i + 1 >= kShortPathCapacity) {
            return ERROR_WRITE_FAULT;
        }
        wmemcpy(prefix, working, i + 1);
        prefix[i + 1] = L'\0';
        if (!CreateDirectoryW(prefix, nullptr)) {
            result = GetLastError();
        }
    }
    return result;
}

namespace {

// A directory link is removed with RemoveDirectoryW, a file link with
// DeleteFileW; neither touches the link's target.
unsigned long RemoveLink(const wchar_t *path, DWORD attributes) {
    BOOL removed =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path) : DeleteFileW(path);
    return removed ? 0 : GetLastError();
}

}  // namespace

unsigned long DeleteTree(wchar_t *folderPath) {
    size_t length = wcslen(folderPath);
    folderPath[length] = L'*';
    folderPath[length + 1] = L'\0';
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(folderPath, &data);
    folderPath[length] = L'\0';
    if (search == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    unsigned long error = 0;
    do {
        const wchar_t *name = data.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) {
            continue;
        }
        wcscpy(folderPath + length, name);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A junction or symbolic link planted below the folder must not
            // lead the deletion outside it.
            error = RemoveLink(folderPath, data.dwFileAttributes);
        } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            wcscat(folderPath, L"\\");
            error = DeleteTree(folderPath);
        } else {
            SetFileAttributesW(folderPath, 0);
            error = DeleteFileW(folderPath) ? 0 : GetLastError();
        }
        if (error) {
            folderPath[length] = L'\0';
            FindClose(search);
            return error;
        }
    } while (FindNextFileW(search, &data));
    error = GetLastError();
    folderPath[length] = L'\0';
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES && error != 0) {
        return error;
    }
    return RemoveDirectoryW(folderPath) ? 0 : GetLastError();
}
