// How the program reports its run: lines of the run's log, and message
// boxes that a silent run never shows (nobody is there to answer them).
#pragma once

#include <windows.h>

// True while the library's SILENT is "1"; asked afresh on every call.
bool IsSilentRun();

// The answer IsSilentRun gave last, without calling the library: for the
// failure paths after an exception, where the library may be unusable.
bool WasSilentRun();

// Formats one log line into a fixed buffer (cut to fit) and hands it to the
// library's log. Arguments are formatted by this program: a file name with
// "%" or "#" in it reaches the log as it is.
void LogLine(const wchar_t *format, ...);

// Logs "error: text" (every failure reaches the log), then shows the box
// unless the run is silent. Returns the box's answer, or `silentAnswer` when
// no box was shown. The text is shown as given, never expanded.
int ReportInBox(HWND owner, const wchar_t *text, const wchar_t *caption, UINT style,
                int silentAnswer);
