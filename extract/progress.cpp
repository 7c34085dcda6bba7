#include "extract/progress.h"

#include <windows.h>
#include <commctrl.h>

#include "extract/extraction_state.h"

namespace {

constexpr DWORD kProgressThreadWaitMs = 10000;

// Answers what other threads send to this one's windows while waiting, so a
// page that sends to them on its way out cannot deadlock.
void WaitAnsweringSends(HANDLE handle) {
    DWORD deadline = GetTickCount() + kProgressThreadWaitMs;
    for (;;) {
        DWORD now = GetTickCount();
        DWORD left = static_cast<int>(deadline - now) > 0 ? deadline - now : 0;
        DWORD woken = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_SENDMESSAGE);
        if (woken != WAIT_OBJECT_0 + 1) {
            return;
        }
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// Updates inside a file: a few a second keep the bar alive over a large
// image and cost nothing beside the decoding.
constexpr DWORD kWithinEntryIntervalMs = 250;

DWORD lastPositionTick;

}  // namespace

void CloseProgressPage() {
    HWND box = extractionState.progressBox.exchange(nullptr);
    if (!box) {
        return;
    }
    DWORD threadId = GetWindowThreadProcessId(box, nullptr);
    HANDLE thread = threadId ? OpenThread(SYNCHRONIZE, FALSE, threadId) : nullptr;
    SendMessageW(box, kCloseProgressMessage, 0, 0);
    if (thread) {
        WaitAnsweringSends(thread);
        CloseHandle(thread);
    }
}

int ProgressPercent(uint64_t done, uint64_t total) {
    if (total == 0) {
        return 0;
    }
    double share = static_cast<double>(done) / static_cast<double>(total) * 100.0;
    // Rounds half up like round() for the non-negative share; round() would
    // bring the maths library's unwind table into the start-up program.
    return static_cast<int>(share + 0.5);
}

void SetProgressPosition() {
    if (extractionState.totalWork == 0) {
        return;
    }
    HWND bar = extractionState.progressBar.load();
    if (extractionState.silent || !bar) {
        return;
    }
    lastPositionTick = GetTickCount();
    SendMessageW(
        bar, PBM_SETPOS,
        static_cast<WPARAM>(ProgressPercent(extractionState.doneWork, extractionState.totalWork)),
        0);
}

void RestartProgressClock() {
    lastPositionTick = GetTickCount() - kWithinEntryIntervalMs;
}

void AdvanceProgressWithinEntry(uint64_t bytes, bool moreToCome) {
    extractionState.doneWork += bytes;
    if (moreToCome && GetTickCount() - lastPositionTick >= kWithinEntryIntervalMs) {
        SetProgressPosition();
    }
}
