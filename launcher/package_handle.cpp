#include "launcher/package_handle.h"

#include <wchar.h>

#include "base/buffers.h"
#include "base/launcher_state.h"

namespace {

typedef DWORD(WINAPI *GetMappedFileNameProc)(HANDLE process, void *address, wchar_t *name,
                                             DWORD capacity);

// The image's file as the system names it: "\Device\HarddiskVolumeN\..." on
// Windows, "\??\X:\..." under Wine; turned into a path CreateFileW opens,
// in `path` of kPathCapacity + 16 units.
bool ImageFilePath(wchar_t *path) {
    HMODULE kernel = GetModuleHandleW(L"Kernel32");
    // Looked up at run time: a static import of psapi.dll would be searched
    // for beside the package, where anybody may put a file of that name.
    GetMappedFileNameProc getMappedFileName =
        kernel ? reinterpret_cast<GetMappedFileNameProc>(
                     reinterpret_cast<void *>(GetProcAddress(kernel, "K32GetMappedFileNameW")))
               : nullptr;
    if (!getMappedFileName) {
        return false;
    }
    wchar_t name[kPathCapacity];
    DWORD length =
        getMappedFileName(GetCurrentProcess(), GetModuleHandleW(nullptr), name, kPathCapacity);
    if (length == 0 || length >= static_cast<DWORD>(kPathCapacity)) {
        return false;
    }
    name[length] = L'\0';
    // Room for the longer prefix is left in the caller's buffer; the shorter
    // one is its start.
    wcscpy(path, L"\\\\?\\GLOBALROOT");
    const wchar_t *rest = name;
    if (wcsncmp(name, L"\\??\\", 4) == 0) {
        path[4] = L'\0';
        rest = name + 4;
    }
    wcscat(path, rest);
    return true;
}

// True unless the image's file can be named and opened and is another file.
bool IsRunningImage(HANDLE package) {
    static wchar_t imagePath[kPathCapacity + 16];
    if (!ImageFilePath(imagePath)) {
        return true;
    }
    HANDLE image = CreateFileW(imagePath, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (image == INVALID_HANDLE_VALUE) {
        // Gone from its name: the image's file was renamed away before the
        // package could be held, so what lies at the path is not what runs.
        // Any other failure leaves the check undone.
        DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    bool same = IsSameFile(package, image);
    CloseHandle(image);
    return same;
}

}  // namespace

bool IsSameFile(HANDLE first, HANDLE second) {
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    return GetFileInformationByHandle(first, &a) && GetFileInformationByHandle(second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

HANDLE OpenPackageForReading(const wchar_t *path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool HoldPackageFile() {
    HANDLE file = OpenPackageForReading(launcherState.modulePath);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (!IsRunningImage(file)) {
        CloseHandle(file);
        return false;
    }
    launcherState.packageFile = file;
    return true;
}

void ReleasePackageFile() {
    if (launcherState.packageFile != INVALID_HANDLE_VALUE && launcherState.packageFile) {
        CloseHandle(launcherState.packageFile);
    }
    launcherState.packageFile = INVALID_HANDLE_VALUE;
}
