// Staging folders left by runs that were killed (Task Manager, a power
// cut): each run holds a lock file in its folder, opened without sharing,
// for as long as it lives; a later start removes the folders whose lock
// file nobody holds any more.
#pragma once

#include <windows.h>

// The lock file's name inside a staging folder.
extern const wchar_t kStagingLockName[];

// Creates the lock file in the staging folder (stagingPath, which ends in a
// backslash) and holds it in launcherState.stagingLock. False when it cannot
// be created; the run goes on, its folder is then never cleaned up by others.
bool HoldStagingLock();

// Closes the lock file; safe when none is held.
void ReleaseStagingLock();

// Removes each folder of the temporary folder (`temporaryFolder`, ending in
// a backslash) named "qk" + eight hexadecimal digits that holds our lock file
// and whose lock file can be opened without sharing, so that no run holds
// it. Never touches a folder without our lock file, a link, or a folder
// whose run is alive.
void RemoveStaleStagingFolders(const wchar_t *temporaryFolder);

// True for "qk" followed by exactly eight upper-case hexadecimal digits.
bool IsStagingFolderName(const wchar_t *name);
