// The package's command line, as the library reads it in InitSFX.
//
//   /S          run without pages (SILENT is "1" for the whole run)
//   /D=folder   destination folder instead of the package's default; the
//               rest of the line is the folder, so it comes last and may
//               hold blanks without quotes
//   /O=skip     in a silent run keep every existing file
//   /O=overwrite  in a silent run replace every existing file (other
//               values are ignored: the package's own answer stays)
//   /LOG=file   append a plain-text log of the run to the file (one word:
//               quote it, or its path, when it holds blanks)
//   /TASKS=1,2  in a silent run carry out the final page's tasks with
//               these numbers (1, 2 or both); without it none runs
//   /?          show the options and end without extracting anything
//   /L=id       speak this language (an identifier such as 1031, or a
//               language's name) instead of the one chosen for the user
//
// Options start with '/' or '-' and are matched without regard to case;
// anything else is ignored.
#pragma once

#include <string>
#include <vector>

#include "zuduve/language_choice.h"

struct CommandLineOptions {
    bool silent = false;
    bool help = false;
    bool hasDestination = false;
    std::wstring destination;
    std::wstring overwriteAnswer;      // "skip", "overwrite" or empty
    std::wstring logPath;              // as given; empty without /LOG=
    std::vector<int> unattendedTasks;  // /TASKS=: 1 and 2, each once, as given
    LanguageRequest language;
};

// `commandLine` is the whole line as GetCommandLineW gives it, program
// name first.
CommandLineOptions ParseCommandLine(const wchar_t *commandLine);
