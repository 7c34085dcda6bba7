// System libraries bound on first use instead of at load time.
//
// Under Wine, loading user32, gdi32 or ole32 starts the font subsystem,
// which reads every installed font: about 50 ms, more than an unattended
// run of a small package spends on anything else. On Windows they cost
// little, but a run that shows nothing needs none of them either.
//
// An import table (a .S file with base/lazy_import.inc) defines, for each
// function, the slot that dllimport calls go through (__imp__Name@Bytes),
// in place of the import library's. The slot starts at a stand-in that
// binds the export on the first call, stores it in the slot and jumps to
// it with the caller's arguments untouched; later calls go straight to the
// system. When the library or the export is missing, the call returns 0
// with its arguments popped, and the next call tries again.
//
// A slot named with a wrong byte count is another symbol: the import
// library then supplies the function, and the library is back among the
// image's imports, which the image checks catch.
#pragma once

#include <windows.h>

// Laid out by LAZY_LIBRARY.
struct LazyLibrary {
    HMODULE module;
    const wchar_t *name;  // a system library
};

// Laid out by LAZY_IMPORT; `proc` is the slot.
struct LazyImportSlot {
    FARPROC proc;
    LazyLibrary *library;
    const char *name;
};

// Called by the stand-ins: binds the slot. Returns the export, or null when
// the library or the export is missing.
extern "C" FARPROC WINAPI LazyImportBind(LazyImportSlot *slot);
