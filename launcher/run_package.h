// The program's main routine and its start-up failure reports.
#pragma once

#include <windows.h>
#include <stdint.h>

// From entry to exit: returns the process exit code (the wizard's result,
// 0 after an exception in the wizard, -1..-3 after a start-up failure).
int RunPackage(HINSTANCE instance);

// Creates stagingPath's "qk" + eight hex digits folder under the temporary
// folder (the first stagingLength units), protected (see
// staging_security.h), and holds it in launcherState.stagingFolder. Returns
// 0 with the folder's path (no trailing separator) in stagingPath, or
// kTempFolder with stagingPath cut back to the temporary folder.
int CreateStagingFolder();

typedef BOOL(WINAPI *CreateDirectoryProc)(const wchar_t *path, SECURITY_ATTRIBUTES *security);

// CreateStagingFolder's tries from a given first number (CreateStagingFolder
// takes it from the system's random generator), folders made with
// createDirectory (CreateDirectoryW) and `security`; after each failed try
// the number grows by the tick count. Results as CreateStagingFolder.
int CreateStagingFolderFrom(uint32_t seed, CreateDirectoryProc createDirectory,
                            SECURITY_ATTRIBUTES *security);

// Shows the "Fatal Error" box for a StartupFailure and returns -failure.
int ReportStartupFailure(int failure);

// The process's unhandled-exception filter: reports the code, then lets
// the system end the process with it (no teardown).
LONG WINAPI PackageExceptionFilter(EXCEPTION_POINTERS *exception);
