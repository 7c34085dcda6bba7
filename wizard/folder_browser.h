// The shell's folder browser for the folder page's Browse button.
#pragma once

#include <windows.h>

// Shows the browser modal to the owner, opening on the initial folder (read
// only while the browser opens, so it may share the result buffer of at
// least 260 units). Nonzero with the chosen path in the result; 0 with an
// empty result when cancelled or when the choice has no file-system path.
int BrowseForFolder(HWND owner, const wchar_t *title, const wchar_t *initialFolder,
                    wchar_t *result);

// Selects the initial folder (the caller data) once the browser is ready.
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM parameter, LPARAM callerData);
