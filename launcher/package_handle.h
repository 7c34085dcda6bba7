// The package file, opened once at start and held until the end, so that
// the file read is the file that runs: while it is held nobody can write,
// rename, delete or replace it.
#pragma once

#include <windows.h>

// Opens launcherState.modulePath for reading (others may only read) into
// launcherState.packageFile and checks that it is the file the running
// image was mapped from (same volume, same file index). False, with
// nothing held, when the open or the check fails. Where the system cannot
// name the image's file the check is left out.
bool HoldPackageFile();

// The open HoldPackageFile makes, without the check: read access, others
// may only read. INVALID_HANDLE_VALUE on failure.
HANDLE OpenPackageForReading(const wchar_t *path);

// Closes the held package file; safe when none is held.
void ReleasePackageFile();

// True when both handles name one file: same volume serial and file index.
bool IsSameFile(HANDLE first, HANDLE second);
