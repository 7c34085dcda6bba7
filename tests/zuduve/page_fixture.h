// Fixtures for the page tests: a staging folder made at test time with the
// library's data files, generated pictures and Markdown pages, and helpers
// that find and drive the pages from a second thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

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

// A fresh folder under the temporary folder, with a trailing backslash.
std::wstring MakeScratchFolder(const wchar_t *tag);
void RemoveScratchFolder(const std::wstring &folder);

bool WriteFileBytes(const std::wstring &path, const std::string &bytes);
bool CopyDataFiles(const std::wstring &from, const std::wstring &to);

// Pictures drawn at test time and written with the system's PNG encoder:
// the side picture (164 x 314, opaque) and the header picture (64 x 50,
// a disc on a transparent ground).
bool WriteSidePicture(const std::wstring &path);
bool WriteHeaderPicture(const std::wstring &path);

// Everything a staged runtime holds except the library: data files,
// pictures and the three Markdown pages of the language "English".
bool FillStagingFolder(const std::wstring &folder);

// Polls `condition` until it holds or `timeoutMs` has passed.
bool WaitFor(const std::function<bool()> &condition, DWORD timeoutMs);

// A visible top-level window of this process with that caption (exact), or
// of class #32770 whose caption is `caption` when `caption` is null.
HWND FindOwnWindow(const wchar_t *caption);
HWND WaitForOwnWindow(const wchar_t *caption, DWORD timeoutMs);

// A message box of this process whose text contains `fragment`.
HWND WaitForMessageBox(const wchar_t *fragment, DWORD timeoutMs, std::wstring *text);

std::wstring WindowText(HWND window);
std::wstring ClassOf(HWND window);

// Keys go to the control that has the focus on the page's thread.
void PostKey(HWND page, UINT key);
// Alt and the letter, as the keyboard's translation delivers it.
void PostMnemonic(HWND page, wchar_t letter);
// The control that has the focus on the page's thread.
HWND FocusOf(HWND page);

// Saves the window's pixels as <screenshots>/<name>.png when a folder was
// given; true when saved or when there is nowhere to save.
bool SaveScreenshot(HWND window, const wchar_t *name);
