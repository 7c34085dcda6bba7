/*
 * Edits path texts in place, queries the file system and creates folders, keeping no state between
 * calls. CreateDirectoryChain works on its own copy, so AppendSeparator can close the last
 * component without touching the caller's text.
 */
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
    // At most 258 units may grow: the backslash then lands at index 258 and the NUL at 259.
    if (path[length - 1] != L'\\' && length <= kShortPathCapacity - 2) {
        path[length] = L'\\';
        path[length + 1] = L'\0';
    }
}

void CutAtLastSeparator(wchar_t *path) {
    // A slash counts only when no backslash exists at all: "a\b/c" becomes "a".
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
        // A failure does not stop the walk, since prefixes that already exist fail too. Later
        // successes do not clear the code, so a nonzero result can still mean the chain exists.
        if (!CreateDirectoryW(prefix, nullptr)) {
            result = GetLastError();
        }
    }
    return result;
}
