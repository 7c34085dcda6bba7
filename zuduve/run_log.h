// The run's log: plain UTF-8 text, one line per event, each with the local
// time. Nothing is written until a log file is named; a file that cannot be
// opened or written loses the line and never fails the run.
#pragma once

#include <string>

// Names the log file; a relative name is taken against `baseFolder` (the
// folder that was current when the package started). Empty: no log.
void SetRunLogPath(const std::wstring &path, const std::wstring &baseFolder);

// The file lines go to; empty while there is no log.
std::wstring RunLogPath();

// Appends "YYYY-MM-DD hh:mm:ss text" and a line break; the text is written
// as given, never expanded. Line breaks inside it become blanks, so every
// event stays one line. False when there is no log or the line was lost.
bool WriteRunLog(const std::wstring &text);
