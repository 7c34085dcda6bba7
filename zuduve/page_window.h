// Pages built from qkdlg.dat and driven by the program's page procedure.
//
// Notifications the procedure receives:
//   0  the page exists, every control holds its text; sent once
//   1  a push button was clicked (or pressed with Space or its mnemonic,
//      or Enter while it has the focus); the id is the button's
//   3  Enter with the focus anywhere but on a push button; on the progress
//      page also its close box and Esc
// The close box and Esc on any other page are its Cancel button: 1 with
// id 2, when Cancel is visible and enabled (else they do nothing).
// A nonzero result of the procedure ends the page (not the progress page,
// which only message 0x40E ends) and is its result. The library ends a
// page with 4 when it cannot be built, when the session ends or when the
// procedure raised an exception.
#pragma once

#include <windows.h>

#include "runtime/runtime_api.h"

// Shows the named page modally on the calling thread. When the procedure
// raised an exception, the page ends with 4 and *exceptionCode receives the
// code (else 0), so that the caller can raise it again outside the page.
int RunModalPage(const wchar_t *dialogName, PageProcedure procedure, unsigned long *exceptionCode);

// The progress page on a thread of its own (progress_page.cpp). Returns
// once notification 0 has been handled; null when the page cannot be built.
HWND StartProgressPage(PageProcedure procedure);

// An exception that a progress page procedure raised on the page's thread,
// taken (and cleared) by the next page shown on the program's thread.
unsigned long TakePendingPageException();
void SetPendingPageException(unsigned long code);

// Name of the progress page's dialog in qkdlg.dat.
constexpr const wchar_t *kProgressDialogName = L"dlgwizprogress";
