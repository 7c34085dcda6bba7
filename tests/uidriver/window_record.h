// Reads what a window of another process shows.
#pragma once

#include "ui_driver.h"

// Fills everything but the run's bookkeeping (ownerIndex, stepIndex,
// openAtEnd). Sends to the window time out after `sendTimeoutMs` each.
// Telling icons apart reads pixels from the screen, so it is done only when
// `readIcons` is set; otherwise the icon kinds already in `record` are kept.
void RecordWindow(HWND window, UiWindowRecord &record, UINT sendTimeoutMs, bool readIcons);

// The text of a window of any process (WM_GETTEXT with a timeout); false
// when the window's thread did not answer in time.
bool ReadWindowText(HWND window, UINT sendTimeoutMs, std::wstring &text);

// Reads the window's first progress bar (any descendant) and its static
// texts. False when a send timed out or a text changed while the bar was
// read: the reading would not tell which text the position belongs to.
bool ReadWatchSample(HWND window, UINT sendTimeoutMs, UiWatchSample &sample);
