// The launcher's process-wide record, filled by RunPackage.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "base/buffers.h"

struct LauncherState {
    HINSTANCE instance;
    wchar_t title[kShortPathCapacity];      // string-table entry 0
    wchar_t modulePath[kPathCapacity];      // filled with a limit of 260
    wchar_t stagingPath[kPathCapacity];     // temporary folder, then the staging folder + '\'
    int stagingLength;                      // text behind it is temporary
    wchar_t savedDirectory[kPathCapacity];  // current directory when staging began
    uint32_t imageEnd;
    uint64_t payloadLength;
    uint64_t packageEnd;
    HANDLE packageFile;    // the package, held without write or delete sharing
    HANDLE stagingFolder;  // held so that the folder cannot be renamed or replaced
    HANDLE stagingLock;    // the lock file, held without sharing (see stale_staging.h)
};

extern LauncherState launcherState;
