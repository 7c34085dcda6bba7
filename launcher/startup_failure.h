// Start-up failure codes. Each selects the second line of the "Fatal Error"
// box (string-table entry code + 1) and the exit code -code.
#pragma once

enum StartupFailure {
    kStartupOk = 0,
    kTempFolder = 1,
    kRuntime = 2,
    kCorruptData = 3,
};

// The text of the box (and log line) for an exception that ended the
// program's own code ("package code") or the runtime library's script
// ("script"); %lx is the exception code.
inline constexpr wchar_t kAbortedFormat[] =
    L"Unexpected error in %ls: code %lx.\nPackage execution aborted.";
