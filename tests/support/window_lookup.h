// Finding windows and message boxes on the display (Windows).
#pragma once

#include <windows.h>

#include <string>

std::wstring WindowText(HWND window);
std::wstring ClassOf(HWND window);

// A visible top-level window of this process with that caption (exact).
HWND FindOwnWindow(const wchar_t *caption);
HWND WaitForOwnWindow(const wchar_t *caption, DWORD timeoutMs);

// A visible message box of this process with a text that contains
// `fragment`; the whole text goes to `text` when given.
HWND WaitForMessageBox(const wchar_t *fragment, DWORD timeoutMs, std::wstring *text);

// A visible message box of any process whose text is exactly `text`.
HWND FindMessageBoxWithText(const wchar_t *text);
