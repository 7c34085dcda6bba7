#include "launcher/stale_staging.h"

#include <stdio.h>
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
// failure (none there, no access) leaves the folder alone too.
bool IsLockAbandoned(const wchar_t *lockPath) {
    HANDLE lock = CreateFileW(lockPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    bool plainFile =
        GetFileInformationByHandle(lock, &information) &&
        !(information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    CloseHandle(lock);
    return plainFile;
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
    wchar_t lockPath[kPathCapacity];
    int length =
        _snwprintf(lockPath, kPathCapacity, L"%ls%ls", launcherState.stagingPath, kStagingLockName);
    if (length < 0 || length >= kPathCapacity) {
        return false;
    }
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
        _snwprintf(path + base, kPathCapacity - base, L"%ls\\%ls", data.cFileName,
                   kStagingLockName);
        path[kPathCapacity - 1] = L'\0';
        if (!IsLockAbandoned(path)) {
            continue;
        }
        // The folder's name cannot be taken by a new run while it exists,
        // so between the probe and the deletion nobody starts using it.
        _snwprintf(path + base, kPathCapacity - base, L"%ls\\", data.cFileName);
        path[kPathCapacity - 1] = L'\0';
        DeleteTree(path);
    } while (FindNextFileW(search, &data));
    FindClose(search);
}
