// Start-up failure codes. Each selects the second line of the "Fatal Error"
// box (string-table entry code + 1) and the exit code -code.
#pragma once

enum StartupFailure {
    kStartupOk = 0,
    kTempFolder = 1,
    kRuntime = 2,
    kCorruptData = 3,
};
