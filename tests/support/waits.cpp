/*
 * Two polling loops with a deadline, one that sleeps and one that handles messages. Both test the
 * condition before the deadline, so it is tried at least once even with a timeout of 0.
 */
#include "tests/support/waits.h"

bool WaitFor(const std::function<bool()> &condition, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(5);
    }
    return true;
}

bool PumpUntil(const std::function<bool()> &condition, DWORD timeoutMs, HWND dialog) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!dialog || !IsDialogMessageW(dialog, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        if (condition()) {
            return true;
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        // Wakes early for new input, and after 10 ms regardless, because the condition may change
        // without any message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}
