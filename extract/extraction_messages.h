// The extraction's boxes: the cancel question and the error messages.
#pragma once

#include <windows.h>

// True when the extraction may stop: at once while no progress page is open,
// else when the user answers Yes in a box owned by `owner`.
bool ConfirmCancel(HWND owner);

// Modal, topmost error box with the package title; the text is expanded.
void ShowErrorBox(const wchar_t *text);

// The message for an extraction result code, looked up by number alone.
const wchar_t *ExtractionErrorText(int code);
