// The program's binding to the runtime library's operations. Each operation
// is resolved by name on its first call through the module that the
// launcher loaded from the staging folder; the binding takes one reference
// of its own to that module, which the launcher releases (see ResetRuntimeBinding).
#pragma once

#include "runtime/runtime_api.h"

int InitSFX(HINSTANCE instance);
int SetVar(const wchar_t *name, const wchar_t *value);
int SetVarLiteral(const wchar_t *name, const wchar_t *value);
const wchar_t *EvalVar(const wchar_t *expression);
int EvalVarBuf(const wchar_t *expression, wchar_t *buffer, int bufferBytes);
int ShowDialogBox(const wchar_t *dialogName, PageProcedure procedure);
HWND ShowProgressBox(PageProcedure procedure);
HWND QKDlgGetDlgItem(HWND page, int controlId);
int CheckFileProp(int flags, wchar_t *path, int pathBytes);
int LogEvent(const wchar_t *text);

// An operation the library does not export is never called; it answers as
// the program's callers take a failure: InitSFX, SetVar and EvalVarBuf 0
// (EvalVarBuf with the buffer emptied), EvalVar, ShowProgressBox and
// QKDlgGetDlgItem null, ShowDialogBox kPageAborted, CheckFileProp 1 (go on
// with the file as it is).

// Forgets every resolved operation so that the next call binds anew. The
// module reference taken by the binding is released by the caller's
// FreeLibrary of the module found with GetModuleHandleW.
void ResetRuntimeBinding();
