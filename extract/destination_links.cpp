/*
 * Tests each folder prefix of a path by cutting the text at its backslash for one attribute query.
 */
#include "extract/destination_links.h"

#include <windows.h>

bool PassesThroughLink(wchar_t *path, size_t start) {
    for (wchar_t *cursor = path + start; *cursor; ++cursor) {
        if (*cursor != L'\\') {
            continue;
        }
        *cursor = L'\0';
        DWORD attributes = GetFileAttributesW(path);
        *cursor = L'\\';
        // A prefix whose attributes cannot be read, such as a folder not yet created, counts as no
        // link.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            return true;
        }
    }
    return false;
}
