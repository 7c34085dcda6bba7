#include "launcher/stale_staging.h"

#include <wchar.h>

#include "base/buffers.h"
#include "base/fs_helpers.h"
#include "base/launcher_state.h"

const wchar_t kStagingLockName[] = L"qkstage.lock";

namespace {

constexpr int kDigits = 8;

bool IsUpperHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F');
}

// True when the lock file exists and nobody holds it. Opening it without
// sharing fails with a sharing violation while its run is alive; any other
// failure (none there, a folder of that name, no access) leaves the folder
// alone too.
bool IsLockAbandoned(const wchar_t *lockPath) {
    HANDLE lock = CreateFileW(lockPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(lock);
    return true;
}

}  // namespace

bool IsStagingFolderName(const wchar_t *name) {
    if (name[0] != L'q' || name[1] != L'k') {
        return false;
    }
    for (int i = 0; i < kDigits; ++i) {
        if (!IsUpperHexDigit(name[2 + i])) {
            return false;
        }
    }
    return name[2 + kDigits] == L'\0';
}

bool HoldStagingLock() {
    // A temporary folder of at most 259 units and an 11-unit folder name
    // leave room for the lock file's name.
    wchar_t lockPath[kPathCapacity];
    wcscpy(lockPath, launcherState.stagingPath);
    wcscat(lockPath, kStagingLockName);
    launcherState.stagingLock = CreateFileW(lockPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return launcherState.stagingLock != INVALID_HANDLE_VALUE;
}

void ReleaseStagingLock() {
    if (launcherState.stagingLock != INVALID_HANDLE_VALUE && launcherState.stagingLock) {
        CloseHandle(launcherState.stagingLock);
    }
    launcherState.stagingLock = INVALID_HANDLE_VALUE;
}

void RemoveStaleStagingFolders(const wchar_t *temporaryFolder) {
    static wchar_t path[kPathCapacity];
    size_t base = wcslen(temporaryFolder);
    // Room for the name, a separator, the lock file's name and the NUL.
    if (base + 2 + kDigits + 1 + CountOf(kStagingLockName) > static_cast<size_t>(kPathCapacity)) {
        return;
    }
    wcscpy(path, temporaryFolder);
    wcscpy(path + base, L"qk*");
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(path, &data);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if (!IsStagingFolderName(data.cFileName) ||
            !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            continue;
        }
        // The name is ten units long: every path here fits (checked above).
        wcscpy(path + base, data.cFileName);
        wcscat(path, L"\\");
        wcscat(path, kStagingLockName);
        if (!IsLockAbandoned(path)) {
            continue;
        }
        // The folder's name cannot be taken by a new run while it exists,
        // so between the probe and the deletion nobody starts using it.
        path[base + 2 + kDigits + 1] = L'\0';
        DeleteTree(path);
    } while (FindNextFileW(search, &data));
    FindClose(search);
}
