// Restriction of where libraries named without a path are found.
#pragma once

#include <windows.h>

typedef BOOL(WINAPI *SetDefaultDllDirectoriesProc)(DWORD flags);
typedef void *(WINAPI *AddDllDirectoryProc)(const wchar_t *folder);
typedef HMODULE(WINAPI *LoadLibraryExWProc)(const wchar_t *path, HANDLE reserved, DWORD flags);

// The Kernel32 procedures the search restriction calls. The optional
// exports are null on systems that lack them.
struct KernelLibraryProcedures {
    SetDefaultDllDirectoriesProc setDefaultDllDirectories;
    AddDllDirectoryProc addDllDirectory;
    LoadLibraryExWProc loadLibraryEx;
};

// Process-wide; filled by HardenDllSearch.
extern KernelLibraryProcedures kernelLibrary;

// Fills kernelLibrary from the running system, looking the optional
// exports up at run time.
void LookUpKernelLibrary();

// Limits the search to the system folder and added folders where
// SetDefaultDllDirectories exists and succeeds; elsewhere preloads a fixed
// list of system libraries from the system folder by full path, so that
// later loads by name get those copies. Uses kernelLibrary as it stands.
void RestrictDllSearch();

// LookUpKernelLibrary, then RestrictDllSearch.
void HardenDllSearch();

// Loads the system's copy of the drawing library (msimg32) by full path,
// then adds the staging folder (trailing backslash) to the search folders
// where kernelLibrary holds AddDllDirectory. Runs after HardenDllSearch.
void AddStagingDllDirectory(const wchar_t *stagingFolder);
