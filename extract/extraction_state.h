// The payload extraction's process-wide record and the procedures around it
// that the wizard's pages share: progress, cancel question, error boxes.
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

// Walks the payload archive as ExtractionState describes; the result codes
// of ExtractArchive. Shows the error box of a failure that was not a stop.
int ExtractEntries();

// Rounded share of done in total, 0 to 100; halves go away from zero.
int ProgressPercent(uint64_t done, uint64_t total);

// Sends the current percentage to the progress bar (none while silent).
void SetProgressPosition();

// Closes the progress page, if one is open, and waits (a bounded time) for
// its thread to end: that thread holds a reference to the runtime library,
// which must be gone before the library can be unloaded and its folder
// deleted. Safe after an exception left the page open.
void CloseProgressPage();

// True when the extraction may stop: at once while no progress page is open,
// else when the user answers Yes in a box owned by `owner`.
bool ConfirmCancel(HWND owner);

// Modal, topmost error box with the package title; the text is expanded.
void ShowErrorBox(const wchar_t *text);

// The message for an extraction result code, looked up by number alone.
const wchar_t *ExtractionErrorText(int code);
