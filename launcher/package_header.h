// The launcher's own reads of its package file (format/package_layout.h has
// the layout they follow).
#pragma once

#include <stdint.h>

#include "7zFile.h"

// Reads the held package file (launcherState.packageFile, any position) and
// sets imageEnd, payloadLength and packageEnd of launcherState. False on
// every failure (CorruptData), a header that would end beyond the file
// among them.
bool ReadPackageHeader();

// The runtime archive behind the payload archive of the launcher's package;
// false when the search start does not fit 64 bits or lies beyond the file.
bool FindRuntimeArchive(CSzFile *file, uint64_t *position);
