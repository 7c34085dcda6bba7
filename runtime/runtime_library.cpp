#include "runtime/runtime_library.h"

namespace {

HMODULE boundModule;

struct BoundOperations {
    InitSFXProc initSFX;
    SetVarProc setVar;
    EvalVarProc evalVar;
    EvalVarBufProc evalVarBuf;
    ShowDialogBoxProc showDialogBox;
    ShowProgressBoxProc showProgressBox;
    QKDlgGetDlgItemProc dlgGetDlgItem;
    CheckFilePropProc checkFileProp;
    LogEventProc logEvent;
    SetVarLiteralProc setVarLiteral;
};

BoundOperations bound;

// Binds by module name: the launcher has already loaded the library from the
// staging folder, so this finds that copy and takes a second reference to it.
template <typename Proc>
bool Bind(Proc *slot, const char *name) {
    if (*slot) {
        return true;
    }
    if (!boundModule) {
        boundModule = LoadLibraryW(L"ZUDuve.dll");
        if (!boundModule) {
            return false;
        }
    }
    *slot = reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(boundModule, name)));
    return *slot != nullptr;
}

}  // namespace

int InitSFX(HINSTANCE instance) {
    return Bind(&bound.initSFX, "InitSFX") ? bound.initSFX(instance) : 0;
}

int SetVar(const wchar_t *name, const wchar_t *value) {
    return Bind(&bound.setVar, "SetVar") ? bound.setVar(name, value) : 0;
}

int SetVarLiteral(const wchar_t *name, const wchar_t *value) {
    // A library without literal values still gets the value.
    return Bind(&bound.setVarLiteral, "SetVarLiteral") ? bound.setVarLiteral(name, value)
                                                       : SetVar(name, value);
}

const wchar_t *EvalVar(const wchar_t *expression) {
    return Bind(&bound.evalVar, "EvalVar") ? bound.evalVar(expression) : nullptr;
}

int EvalVarBuf(const wchar_t *expression, wchar_t *buffer, int bufferBytes) {
    if (!Bind(&bound.evalVarBuf, "EvalVarBuf")) {
        if (buffer && bufferBytes >= static_cast<int>(sizeof(wchar_t))) {
            buffer[0] = L'\0';
        }
        return 0;
    }
    return bound.evalVarBuf(expression, buffer, bufferBytes);
}

int ShowDialogBox(const wchar_t *dialogName, PageProcedure procedure) {
    return Bind(&bound.showDialogBox, "ShowDialogBox") ? bound.showDialogBox(dialogName, procedure)
                                                       : kPageAborted;
}

HWND ShowProgressBox(PageProcedure procedure) {
    return Bind(&bound.showProgressBox, "ShowProgressBox") ? bound.showProgressBox(procedure)
                                                           : nullptr;
}

HWND QKDlgGetDlgItem(HWND page, int controlId) {
    return Bind(&bound.dlgGetDlgItem, "QKDlgGetDlgItem") ? bound.dlgGetDlgItem(page, controlId)
                                                         : nullptr;
}

int CheckFileProp(int flags, wchar_t *path, int pathBytes) {
    // 1 lets the caller go on with the file as it is.
    return Bind(&bound.checkFileProp, "CheckFileProp") ? bound.checkFileProp(flags, path, pathBytes)
                                                       : 1;
}

int LogEvent(const wchar_t *text) {
    // A library without a log loses the line, nothing else.
    return Bind(&bound.logEvent, "LogEvent") ? bound.logEvent(text) : 0;
}

void ResetRuntimeBinding() {
    bound = BoundOperations();
    boundModule = nullptr;
}
