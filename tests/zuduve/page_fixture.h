// Fixtures for the page tests: a staging folder made at test time with the
// library's data files, generated pictures and Markdown pages, and helpers
// that find and drive the pages from a second thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/waits.h"
#include "tests/support/window_lookup.h"

// Arguments given by CTest: --data=<folder with qklng.dat ...>,
// --dll=<ZUDuve.dll>, --screenshots=<folder>, and --dpi=<n> when the run
// is meant to see that system DPI (0: whatever the system has).
struct TestArguments {
    std::wstring dataFolder;
    std::wstring dllPath;
    std::wstring screenshotFolder;
    int expectedDpi = 0;
};
TestArguments &Arguments();
void ReadTestArguments(int argc, wchar_t **argv);

bool CopyDataFiles(const std::wstring &from, const std::wstring &to);

// Pictures drawn at test time and written with the system's PNG encoder:
// the side picture (164 x 314, opaque) and the header picture (64 x 50,
// a disc on a transparent ground).
bool WriteSidePicture(const std::wstring &path);
bool WriteHeaderPicture(const std::wstring &path);

// Everything a staged runtime holds except the library: data files,
// pictures and the three Markdown pages of the language "English".
bool FillStagingFolder(const std::wstring &folder);

// Keys go to the control that has the focus on the page's thread.
void PostKey(HWND page, UINT key);
// Alt and the letter, as the keyboard's translation delivers it.
void PostMnemonic(HWND page, wchar_t letter);
// The control that has the focus on the page's thread.
HWND FocusOf(HWND page);

// Saves the window's pixels as <screenshots>/<name>.png when a folder was
// given; true when saved or when there is nowhere to save.
bool SaveScreenshot(HWND window, const wchar_t *name);
