// The package's command line, as the library reads it in InitSFX.
//
//   /S          run without pages (SILENT is "1" for the whole run)
//   /D=folder   destination folder instead of the package's default; the
//               rest of the line is the folder, so it comes last and may
//               hold blanks without quotes
//   /?          show the options and end without extracting anything
//
// Options start with '/' or '-' and are matched without regard to case;
// anything else is ignored.
#pragma once

#include <string>

struct CommandLineOptions {
    bool silent = false;
    bool help = false;
    bool hasDestination = false;
    std::wstring destination;
};

// `commandLine` is the whole line as GetCommandLineW gives it, program
// name first.
CommandLineOptions ParseCommandLine(const wchar_t *commandLine);
