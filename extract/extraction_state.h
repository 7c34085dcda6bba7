// The payload extraction's process-wide record, shared with the wizard's
// pages and the progress page's thread.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <atomic>

#include "base/buffers.h"
#include "extract/extract_archive.h"

// Result codes of the extraction besides the reader's SRes values and the
// Windows code of a failed close.
constexpr int kExtractStopped = 2;
constexpr int kExtractFailed = 11;

struct ExtractionState {
    // The only fields shared with the progress page's thread.
    std::atomic<bool> cancelRequested;
    std::atomic<HWND> progressBox;
    std::atomic<HWND> progressBar;
    std::atomic<HWND> progressText;

    bool silent;
    wchar_t archivePath[kPathCapacity];
    wchar_t destination[kPathCapacity];  // at most 781 characters
    const uint32_t *startOffset;         // none means offset 0
    OverwriteCallback overwriteCallback;
    uint64_t totalWork;  // sum of (size + 1) over the entries; a folder counts 1
    uint64_t doneWork;
};

extern ExtractionState extractionState;
