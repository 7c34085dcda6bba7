// The staging folder's protection: a name nobody can predict, a descriptor
// that admits only the run's own user (when not elevated), SYSTEM and the
// Administrators, and a check of what was created before anything is
// written into it.
#pragma once

#include <windows.h>
#include <stdint.h>

typedef bool (*ElevationProbe)();

// Process-wide; IsTokenElevated unless a test puts a fake in its place.
extern ElevationProbe stagingElevationProbe;

// True when the process token is elevated.
bool IsTokenElevated();

// A protected descriptor (inheritance from the parent blocked) for the
// staging folder, in a LocalAlloc block the caller frees with LocalFree:
// elevated, full access for SYSTEM and Administrators only; otherwise for
// the token's user too. False when it cannot be built.
bool BuildStagingDescriptor(bool elevated, PSECURITY_DESCRIPTOR *descriptor);

// The first candidate number, from the system's random generator; from the
// process id and the clock only where the generator fails.
uint32_t RandomStagingSeed();

// Opens a folder just created, without following a link, and keeps it: a
// handle that lets others read and write inside but neither rename nor
// delete the folder. INVALID_HANDLE_VALUE when the path is no plain
// directory (a link or reparse point, a file) or cannot be opened.
HANDLE HoldCreatedFolder(const wchar_t *path);
