// Whether the command line asks for an unattended run, for the boxes the
// program shows before the runtime library (which owns the command line)
// is there to be asked: a damaged package must not wait at a box for a
// person who is not there.
#pragma once

// True when a word before any /D= is /S or -S (any case; a word in quotes
// counts as its text), as the library reads the line. `commandLine` starts
// with the program's name, as GetCommandLineW gives it.
bool CommandLineAsksSilent(const wchar_t *commandLine);

// CommandLineAsksSilent of this process, read once.
bool StartIsSilent();

// MessageBoxW unless the start is silent; IDOK then.
int StartupBox(const wchar_t *text, const wchar_t *caption, unsigned style);
