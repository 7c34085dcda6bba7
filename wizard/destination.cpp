/*
 * Turns a typed or configured folder into an absolute path and refuses one that lies inside the
 * staging folder. AcceptDestination drives the rest: ResolveDestination has Compose join the text
 * to the start folder, lets GetFullPathNameW normalise it, and IsInsideFolder then tests the
 * outcome. Static buffers hold the text in between, so calls must not overlap on two threads.
 */
#include "wizard/destination.h"

#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#include "base/buffers.h"
#include "base/launcher_state.h"
#include "runtime/run_report.h"

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool HasDrive(const wchar_t *path) {
    return ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
           path[1] == L':';
}

// Length of the root of an absolute path: "C:" or "\\server\share".
size_t RootLength(const wchar_t *path) {
    if (HasDrive(path)) {
        return 2;
    }
    if (!(IsSeparator(path[0]) && IsSeparator(path[1]))) {
        return 0;
    }
    // For "\\srv\share\x" the first pass stops at index 5 and steps over that separator, the
    // second stops at 11, so the root is "\\srv\share" without a trailing separator.
    size_t i = 2;
    for (int part = 0; part < 2; ++part) {
        while (path[i] != L'\0' && !IsSeparator(path[i])) {
            ++i;
        }
        if (part == 0 && path[i] != L'\0') {
            ++i;
        }
    }
    return i;
}

wchar_t Upper(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Builds the absolute form before normalising; false when it does not fit.
bool Compose(const wchar_t *folder, const wchar_t *start, wchar_t *combined) {
    int length = 0;
    // Fully absolute text must be caught first, since the branches below test only part of the
    // same prefixes.
    if ((HasDrive(folder) && IsSeparator(folder[2])) ||
        (IsSeparator(folder[0]) && IsSeparator(folder[1]))) {
        length = _snwprintf(combined, kPathCapacity, L"%ls", folder);
    } else if (IsSeparator(folder[0])) {
        // Only the root of the start folder is printed: "\fw" with a start of "C:\work" gives
        // "C:\fw".
        length = _snwprintf(combined, kPathCapacity, L"%.*ls%ls",
                            static_cast<int>(RootLength(start)), start, folder);
    } else if (HasDrive(folder)) {
        // "D:fw" becomes "D:\work\fw" when the start is "D:\work", but "D:\fw" when the start is
        // on C:.
        if (HasDrive(start) && Upper(start[0]) == Upper(folder[0])) {
            length = _snwprintf(combined, kPathCapacity, L"%ls\\%ls", start, folder + 2);
        } else {
            length = _snwprintf(combined, kPathCapacity, L"%.2ls\\%ls", folder, folder + 2);
        }
    } else {
        length = _snwprintf(combined, kPathCapacity, L"%ls\\%ls", start, folder);
    }
    // _snwprintf returns a negative number when the text is cut, and exactly the capacity when
    // only the terminator has no room; both count as not fitting.
    return length >= 0 && length < kPathCapacity;
}

}  // namespace

bool ResolveDestination(const wchar_t *folder, const wchar_t *startFolder, wchar_t *resolved) {
    static wchar_t combined[kPathCapacity];
    resolved[0] = L'\0';
    if (!Compose(folder, startFolder, combined)) {
        return false;
    }
    DWORD length = GetFullPathNameW(combined, kPathCapacity, resolved, nullptr);
    // When the buffer is too small, GetFullPathNameW returns the size it needs instead of the
    // length written.
    if (length == 0 || length >= static_cast<DWORD>(kPathCapacity)) {
        resolved[0] = L'\0';
        return false;
    }
    return true;
}

bool IsInsideFolder(const wchar_t *path, const wchar_t *folder) {
    size_t folderLength = wcslen(folder);
    while (folderLength > 0 && IsSeparator(folder[folderLength - 1])) {
        --folderLength;
    }
    if (folderLength == 0 || _wcsnicmp(path, folder, folderLength) != 0) {
        return false;
    }
    // The match must end at a component boundary: "C:\tmp\abc" shares all 9 characters of
    // "C:\tmp\ab" but is not inside it.
    return path[folderLength] == L'\0' || IsSeparator(path[folderLength]);
}

bool AcceptDestination(const wchar_t *folder, wchar_t *resolved) {
    static wchar_t longStaging[kPathCapacity];
    static wchar_t message[kPathCapacity];
    if (!ResolveDestination(folder, launcherState.savedDirectory, resolved)) {
        _snwprintf(message, kPathCapacity, L"The destination folder is too long: %ls", folder);
    } else {
        DWORD longLength = GetLongPathNameW(launcherState.stagingPath, longStaging, kPathCapacity);
        // Without a usable long spelling the buffer is emptied, and only stagingPath as stored is
        // compared.
        if (longLength == 0 || longLength >= static_cast<DWORD>(kPathCapacity)) {
            longStaging[0] = L'\0';
        }
        bool inside = IsInsideFolder(resolved, launcherState.stagingPath) ||
                      (longStaging[0] != L'\0' && IsInsideFolder(resolved, longStaging));
        if (!inside) {
            return true;
        }
        _snwprintf(message, kPathCapacity,
                   L"The destination folder lies inside this package's temporary folder, which is "
                   L"deleted when the package ends:\n%ls\nPlease choose another folder.",
                   resolved);
    }
    // _snwprintf writes no terminator when it cuts the text.
    message[kPathCapacity - 1] = L'\0';
    ReportInBox(nullptr, message, launcherState.title, MB_OK | MB_ICONERROR | MB_TOPMOST, IDOK);
    return false;
}
