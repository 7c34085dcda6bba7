#include "runtime/runtime_library.h"

namespace {

HMODULE boundModule;

// The operations' addresses, null until bound.
struct BoundOperations {
    FARPROC initSFX;
    FARPROC setVar;
    FARPROC evalVar;
    FARPROC evalVarBuf;
    FARPROC showDialogBox;
    FARPROC showProgressBox;
    FARPROC dlgGetDlgItem;
    FARPROC checkFileProp;
    FARPROC logEvent;
    FARPROC setVarLiteral;
};

BoundOperations bound;

// Binds by module name: the launcher has already loaded the library from the
// staging folder, so this finds that copy and takes a second reference to it.
// One procedure for every operation keeps the program small.
FARPROC Bind(FARPROC *slot, const char *name) {
    if (!*slot) {
        if (!boundModule) {
            boundModule = LoadLibraryW(L"ZUDuve.dll");
        }
        if (boundModule) {
            *slot = GetProcAddress(boundModule, name);
        }
    }
    return *slot;
}

// GetProcAddress gives an untyped address; Proc is the export's signature
// in runtime_api.h.
template <typename Proc>
Proc Bound(FARPROC *slot, const char *name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void *>(Bind(slot, name)));
}

}  // namespace

int InitSFX(HINSTANCE instance) {
    InitSFXProc initSFX = Bound<InitSFXProc>(&bound.initSFX, "InitSFX");
    return initSFX ? initSFX(instance) : 0;
}

int SetVar(const wchar_t *name, const wchar_t *value) {
    SetVarProc setVar = Bound<SetVarProc>(&bound.setVar, "SetVar");
    return setVar ? setVar(name, value) : 0;
}

int SetVarLiteral(const wchar_t *name, const wchar_t *value) {
    SetVarLiteralProc setVarLiteral =
        Bound<SetVarLiteralProc>(&bound.setVarLiteral, "SetVarLiteral");
    // A library without literal values still gets the value.
    return setVarLiteral ? setVarLiteral(name, value) : SetVar(name, value);
}

const wchar_t *EvalVar(const wchar_t *expression) {
    EvalVarProc evalVar = Bound<EvalVarProc>(&bound.evalVar, "EvalVar");
    return evalVar ? evalVar(expression) : nullptr;
}

int EvalVarBuf(const wchar_t *expression, wchar_t *buffer, int bufferBytes) {
    EvalVarBufProc evalVarBuf = Bound<EvalVarBufProc>(&bound.evalVarBuf, "EvalVarBuf");
    if (!evalVarBuf) {
        if (buffer && bufferBytes >= static_cast<int>(sizeof(wchar_t))) {
            buffer[0] = L'\0';
        }
        return 0;
    }
    return evalVarBuf(expression, buffer, bufferBytes);
}

int ShowDialogBox(const wchar_t *dialogName, PageProcedure procedure) {
    ShowDialogBoxProc showDialogBox =
        Bound<ShowDialogBoxProc>(&bound.showDialogBox, "ShowDialogBox");
    return showDialogBox ? showDialogBox(dialogName, procedure) : kPageAborted;
}

HWND ShowProgressBox(PageProcedure procedure) {
    ShowProgressBoxProc showProgressBox =
        Bound<ShowProgressBoxProc>(&bound.showProgressBox, "ShowProgressBox");
    return showProgressBox ? showProgressBox(procedure) : nullptr;
}

HWND QKDlgGetDlgItem(HWND page, int controlId) {
    QKDlgGetDlgItemProc dlgGetDlgItem =
        Bound<QKDlgGetDlgItemProc>(&bound.dlgGetDlgItem, "QKDlgGetDlgItem");
    return dlgGetDlgItem ? dlgGetDlgItem(page, controlId) : nullptr;
}

int CheckFileProp(int flags, wchar_t *path, int pathBytes) {
    CheckFilePropProc checkFileProp =
        Bound<CheckFilePropProc>(&bound.checkFileProp, "CheckFileProp");
    // 1 lets the caller go on with the file as it is.
    return checkFileProp ? checkFileProp(flags, path, pathBytes) : 1;
}

int LogEvent(const wchar_t *text) {
    LogEventProc logEvent = Bound<LogEventProc>(&bound.logEvent, "LogEvent");
    // A library without a log loses the line, nothing else.
    return logEvent ? logEvent(text) : 0;
}

void ResetRuntimeBinding() {
    bound = BoundOperations();
    boundModule = nullptr;
}
