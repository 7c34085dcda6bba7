// The one file that the Win32 stand-in serves: every CreateFileW opens it,
// whatever the name, each handle with its own position.
#pragma once

#include <stddef.h>
#include <stdint.h>

void SetMemoryFile(const uint8_t *data, size_t size);

// Handles that CreateFileW gave out and CloseHandle has not taken back.
int OpenMemoryFileHandles();
