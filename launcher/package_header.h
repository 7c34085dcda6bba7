// The launcher's own reads of its package file (format/package_layout.h has
// the layout they follow).
#pragma once

#include <stdint.h>

#include "7zFile.h"

// Reads the launcher's modulePath and sets imageEnd, payloadLength and
// packageEnd of launcherState. False on every failure (CorruptData).
bool ReadPackageHeader();

// The runtime archive behind the payload archive of the launcher's package.
bool FindRuntimeArchive(CSzFile *file, uint64_t *position);
