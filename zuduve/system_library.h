// Page-only system libraries, bound when a page first needs them, so that a
// run without pages never loads them.
#pragma once

#include <windows.h>

// Loads a system library by its full name in the system folder (never a copy
// planted beside the package or in the current folder). The library stays
// loaded for the process; repeated calls give the same handle (callers keep
// what they looked up, so the reference count stays small). Returns null
// when the system folder is not known or the library is missing.
HMODULE LoadSystemLibrary(const wchar_t *name);

// Loads the common controls the process's manifest names (version 6 from the
// side-by-side store, where the manifest asks for it) and registers their
// window classes; once per process, before the first page is created.
void EnsureCommonControls();

// The address of an export of a system library (LoadSystemLibrary), or null.
FARPROC SystemLibraryProc(const wchar_t *library, const char *procedure);

// The same, typed: Proc is the export's documented signature.
template <typename Proc>
Proc SystemLibraryFunction(const wchar_t *library, const char *procedure) {
    return reinterpret_cast<Proc>(reinterpret_cast<void *>(SystemLibraryProc(library, procedure)));
}
