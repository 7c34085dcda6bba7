#include "launcher/dll_search.h"

#include <stdio.h>

#include "base/buffers.h"
#include "base/fs_helpers.h"

KernelLibraryProcedures kernelLibrary;

namespace {

constexpr DWORD kSearchSystemAndUserFolders = 0x800 | 0x400;  // SYSTEM32 | USER_DIRS
constexpr int kSystemFolderCapacity = 520;

// One NUL-terminated name after another, ended by an empty name. The
// drawing library comes last: the list's tail is the staging's own list.
#define DRAWING_LIBRARY_LIST L"msimg32.dll\0"
const wchar_t kPreloadList[] =
    L"version.dll\0uxtheme.dll\0winmm.dll\0winmmbase.dll\0setupapi.dll\0"
    L"RICHED20.DLL\0" DRAWING_LIBRARY_LIST;

void PreloadSystemLibraries(const wchar_t *list) {
    wchar_t systemFolder[kSystemFolderCapacity];
    wchar_t libraryPath[kPathCapacity];
    for (const wchar_t *name = list; *name; name += wcslen(name) + 1) {
        UINT length = GetSystemDirectoryW(systemFolder, kSystemFolderCapacity);
        const wchar_t *path = name;
        // Without a system folder that fits (or any at all) the bare name is
        // the best left: the list's libraries are all system libraries.
        if (length != 0 && length <= kSystemFolderCapacity) {
            AppendSeparator(systemFolder);
            _snwprintf(libraryPath, kPathCapacity, L"%ls%ls", systemFolder, name);
            libraryPath[kPathCapacity - 1] = L'\0';
            path = libraryPath;
        }
        // A missing library is skipped. A loaded one is never freed: the copy
        // stays loaded for later loads by name.
        kernelLibrary.loadLibraryEx(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
}

}  // namespace

void LookUpKernelLibrary() {
    kernelLibrary.setDefaultDllDirectories = nullptr;
    kernelLibrary.addDllDirectory = nullptr;
    kernelLibrary.loadLibraryEx = LoadLibraryExW;
    HMODULE kernel = GetModuleHandleW(L"Kernel32");
    if (kernel) {
        // GetProcAddress gives an untyped address; the typedefs are the
        // exports' documented signatures.
        kernelLibrary.setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesProc>(
            reinterpret_cast<void *>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
        kernelLibrary.addDllDirectory = reinterpret_cast<AddDllDirectoryProc>(
            reinterpret_cast<void *>(GetProcAddress(kernel, "AddDllDirectory")));
    }
}

void RestrictDllSearch() {
    if (kernelLibrary.setDefaultDllDirectories &&
        kernelLibrary.setDefaultDllDirectories(kSearchSystemAndUserFolders)) {
        return;
    }
    PreloadSystemLibraries(kPreloadList);
}

void HardenDllSearch() {
    LookUpKernelLibrary();
    RestrictDllSearch();
}

// Added folders are searched before the system folder: a library that
// something loads by bare name later could be taken from the staging folder.
// The runtime library binds RichEdit and the other page libraries itself,
// by full system path with their imports from the system folder, when a
// page first needs them; what is preloaded here is only the small drawing
// library, so that a run without pages loads none of the pages' libraries.
const wchar_t *const kRuntimeImportList =
    kPreloadList + (sizeof kPreloadList - sizeof DRAWING_LIBRARY_LIST) / sizeof(wchar_t);

void AddStagingDllDirectory(const wchar_t *stagingFolder) {
    PreloadSystemLibraries(kRuntimeImportList);
    if (kernelLibrary.addDllDirectory) {
        kernelLibrary.addDllDirectory(stagingFolder);
    }
}
