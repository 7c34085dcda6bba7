// For tests that run the program's code in their own process against the
// runtime double: loads the double once (the program's binding then finds it
// by name), gives it a fresh script and log per case, reads the log back.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/support/test_text.h"

// Folder of the double's ZUDuve.dll, with a trailing backslash, from the
// environment variable RUNTIME_DOUBLE_DIR that CTest sets.
std::wstring RuntimeDoubleFolder();

// Writes the script, points the double at it and at a new empty log, sets
// MYDOCDIR to `documents` (when not empty) and resets the double.
void StartRuntimeDouble(const std::wstring &script, const std::wstring &documents = L"");

// The log of the current run, one entry per line.
std::vector<std::wstring> RuntimeDoubleLog();

// The log lines that begin with the prefix.
std::vector<std::wstring> RuntimeDoubleLogLines(const std::wstring &prefix);

// The last value logged for SetVar of the name, or "<unset>".
std::wstring LastSetVar(const std::wstring &name);

// A fresh, empty scratch folder under the temporary folder, with a trailing
// backslash; the same name is emptied again on the next call with it. All of
// the program's scratch folders are removed when it ends.
std::wstring ScratchFolder(const std::wstring &name);
