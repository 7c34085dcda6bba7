// The binary interface between the start-up program and the runtime library
// ZUDuve.dll. The library exports these operations under undecorated names
// with the Windows calling convention; the program binds them by name.
#pragma once

#include <windows.h>

// Called back by the library for a page; see the notifications below.
// 0 keeps the page; any other value ends it and becomes the page's result.
typedef int(WINAPI *PageProcedure)(int notification, HWND page, int controlId);

typedef int(WINAPI *InitSFXProc)(HINSTANCE instance);
typedef int(WINAPI *SetVarProc)(const wchar_t *name, const wchar_t *value);
// SetVar for a value that references expand to as it is, never expanding
// it again: text the user typed, paths the program resolved.
typedef int(WINAPI *SetVarLiteralProc)(const wchar_t *name, const wchar_t *value);
typedef const wchar_t *(WINAPI *EvalVarProc)(const wchar_t *expression);
typedef int(WINAPI *EvalVarBufProc)(const wchar_t *expression, wchar_t *buffer, int bufferBytes);
typedef int(WINAPI *ShowDialogBoxProc)(const wchar_t *dialogName, PageProcedure procedure);
typedef HWND(WINAPI *ShowProgressBoxProc)(PageProcedure procedure);
typedef HWND(WINAPI *QKDlgGetDlgItemProc)(HWND page, int controlId);
typedef int(WINAPI *CheckFilePropProc)(int flags, wchar_t *path, int pathBytes);
// Appends the text as one line of the run's log (/LOG=); 0 when there is no
// log or the line was lost. The text is written as given, never expanded.
typedef int(WINAPI *LogEventProc)(const wchar_t *text);

// Notifications a page procedure receives.
enum PageNotification {
    kPageCreated = 0,  // the page exists; set up its controls, return 0
    kPageButton = 1,   // a button was pressed; controlId is its id
    kPageRequest = 3,  // Enter on any page; close box or Esc on the progress page
};

// Result of a page that the library ended by itself (a page it could not
// build, a session that ends). No page procedure returns it.
constexpr int kPageAborted = 4;

// Wizard buttons present on every wizard page.
enum WizardButton { kButtonNext = 1, kButtonCancel = 2, kButtonBack = 3 };

// Sent with both parameters 0 to the progress page: closes it; the sender's
// SendMessage returns once the page is gone.
constexpr UINT kCloseProgressMessage = WM_USER + 14;

// Results of CheckFileProp.
enum FilePropResult { kFilePropSkip = 0, kFilePropRedirected = 2 };
