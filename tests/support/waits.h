// Waits with a deadline, for windows and files that other threads or
// processes bring about.
#pragma once

#include <windows.h>

#include <functional>

// Polls `condition` until it holds or `timeoutMs` has passed; whether it held.
bool WaitFor(const std::function<bool()> &condition, DWORD timeoutMs);

// The same while pumping the calling thread's messages, for windows of
// this thread; with `dialog`, its keyboard messages go through
// IsDialogMessage as a modeless dialog's do.
bool PumpUntil(const std::function<bool()> &condition, DWORD timeoutMs, HWND dialog = nullptr);
