#include "launcher/run_package.h"

#include <stdio.h>
#include <wchar.h>

#include "7zCrc.h"
#include "base/fs_helpers.h"
#include "base/launcher_state.h"
#include "format/package_layout.h"
#include "extract/stream_entry.h"
#include "launcher/dll_search.h"
#include "launcher/package_header.h"
#include "launcher/package_handle.h"
#include "launcher/runtime_run.h"
#include "launcher/runtime_staging.h"
#include "launcher/stale_staging.h"
#include "launcher/staging_security.h"
#include "launcher/startup_failure.h"
#include "launcher/startup_silent.h"
#include "runtime/run_report.h"

namespace {

constexpr int kStagingTries = 100;
constexpr int kFailureMessageCapacity = 522;
constexpr int kExceptionTextCapacity = 4096;
constexpr UINT kTitleString = 0;
constexpr UINT kFatalErrorString = 1;

// The folder's own handle and the lock would stop the deletion.
void TearDown() {
    ReleaseEarlyBlock();
    SetCurrentDirectoryW(launcherState.savedDirectory);
    ReleaseStagingLock();
    if (launcherState.stagingFolder != INVALID_HANDLE_VALUE) {
        CloseHandle(launcherState.stagingFolder);
        launcherState.stagingFolder = INVALID_HANDLE_VALUE;
    }
    DeleteTree(launcherState.stagingPath);
}

// Steps up to the staging folder's creation; nothing exists to clean up
// when one of them fails.
int PrepareStagingFolder() {
    launcherState.stagingPath[0] = L'\0';
    DWORD moduleLength = GetModuleFileNameW(nullptr, launcherState.modulePath, kShortPathCapacity);
    DWORD tempLength = GetTempPathW(kShortPathCapacity, launcherState.stagingPath);
    launcherState.stagingPath[kShortPathCapacity - 1] = L'\0';
    launcherState.stagingLength = static_cast<int>(wcslen(launcherState.stagingPath));
    // A module path that fills the buffer was cut: it names another file.
    if (tempLength < 1 || tempLength > kShortPathCapacity || moduleLength < 1 ||
        moduleLength >= kShortPathCapacity) {
        return kTempFolder;
    }
    if (!HoldPackageFile() || !ReadPackageHeader()) {
        return kCorruptData;
    }
    // The runtime library's block decodes while the staging folder is made.
    CrcGenerateTable();
    StartRuntimeDecode();
    RemoveStaleStagingFolders(launcherState.stagingPath);
    return CreateStagingFolder();
}

}  // namespace

int CreateStagingFolderFrom(uint32_t seed, CreateDirectoryProc createDirectory,
                            SECURITY_ATTRIBUTES *security) {
    wchar_t *candidate = launcherState.stagingPath;
    int base = launcherState.stagingLength;
    for (int attempt = 0; attempt < kStagingTries; ++attempt) {
        _snwprintf(candidate + base, kPathCapacity - base, L"qk%08X", seed);
        candidate[kPathCapacity - 1] = L'\0';
        if (!PathExists(candidate)) {
            if (createDirectory(candidate, security)) {
                return kStartupOk;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS) {
                break;
            }
        }
        seed += GetTickCount();
    }
    candidate[base] = L'\0';
    return kTempFolder;
}

int CreateStagingFolder() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!BuildStagingDescriptor(stagingElevationProbe(), &descriptor)) {
        return kTempFolder;
    }
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
    int result = CreateStagingFolderFrom(RandomStagingSeed(), CreateDirectoryW, &security);
    if (result == kStartupOk) {
        // Created by us a moment ago, yet it is checked: only a plain folder
        // that stays where it is receives the library.
        launcherState.stagingFolder = HoldCreatedFolder(launcherState.stagingPath);
        if (launcherState.stagingFolder == INVALID_HANDLE_VALUE) {
            launcherState.stagingPath[launcherState.stagingLength] = L'\0';
            result = kTempFolder;
        }
    }
    LocalFree(descriptor);
    return result;
}

int ReportStartupFailure(int failure) {
    // Each line is loaded in place; LoadStringW cuts it to the room given.
    wchar_t message[kFailureMessageCapacity];
    message[0] = L'\0';
    LoadStringW(launcherState.instance, kFatalErrorString, message, kShortPathCapacity);
    wcscat(message, L"\r\n");
    const int used = static_cast<int>(wcslen(message));
    int room = kFailureMessageCapacity - used;
    if (room > kShortPathCapacity) {
        room = kShortPathCapacity;
    }
    LoadStringW(launcherState.instance, static_cast<UINT>(failure + 1), message + used, room);
    StartupBox(message, launcherState.title, MB_ICONERROR | MB_TOPMOST);
    return -failure;
}

LONG WINAPI PackageExceptionFilter(EXCEPTION_POINTERS *exception) {
    static wchar_t text[kExceptionTextCapacity];
    int length = _snwprintf(text, kExceptionTextCapacity, kAbortedFormat, L"package code",
                            exception->ExceptionRecord->ExceptionCode);
    text[kExceptionTextCapacity - 1] = L'\0';
    // The library is not asked: it may be what failed.
    if (length > 0 && !StartIsSilent() && !WasSilentRun()) {
        MessageBoxW(nullptr, text, launcherState.title, MB_ICONERROR | MB_TOPMOST);
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

int RunPackage(HINSTANCE instance) {
    SetUnhandledExceptionFilter(PackageExceptionFilter);
    launcherState.instance = instance;
    launcherState.packageFile = INVALID_HANDLE_VALUE;
    launcherState.stagingFolder = INVALID_HANDLE_VALUE;
    launcherState.stagingLock = INVALID_HANDLE_VALUE;
    HardenDllSearch();
    LoadStringW(instance, kTitleString, launcherState.title, kShortPathCapacity);

    int failure = PrepareStagingFolder();
    if (failure != kStartupOk) {
        StopRuntimeDecode();
        ReleasePackageFile();
        return ReportStartupFailure(failure);
    }

    wcscat(launcherState.stagingPath, L"\\");
    launcherState.stagingLength = static_cast<int>(wcslen(launcherState.stagingPath));
    HoldStagingLock();
    GetCurrentDirectoryW(kPathCapacity, launcherState.savedDirectory);
    SetCurrentDirectoryW(launcherState.stagingPath);
    AddStagingDllDirectory(launcherState.stagingPath);

    failure = StageRuntime();
    if (failure != kStartupOk) {
        // The folder is gone before the box shows: nothing is left behind
        // even when the user never answers it.
        TearDown();
        ReleasePackageFile();
        return ReportStartupFailure(failure);
    }
    int exitCode = RunWithRuntime();
    TearDown();
    ReleasePackageFile();
    return exitCode;
}
