// ZUDuve.dll loaded as the program loads it, and the variables the program
// sets before and around the pages.
#pragma once

#include <windows.h>

#include <string>

#include "runtime/runtime_api.h"

struct Library {
    HMODULE module = nullptr;
    InitSFXProc initSfx = nullptr;
    SetVarProc setVar = nullptr;
    EvalVarProc evalVar = nullptr;
    EvalVarBufProc evalVarBuf = nullptr;
    ShowDialogBoxProc showDialogBox = nullptr;
    ShowProgressBoxProc showProgressBox = nullptr;
    QKDlgGetDlgItemProc getDlgItem = nullptr;
    CheckFilePropProc checkFileProp = nullptr;
};

extern Library loadedLibrary;
extern const wchar_t kTitle[];

// Loads the library and binds every operation; false (with `problem` set)
// when one is missing.
bool LoadLibraryUnderTest(const std::wstring &path, std::string *problem);

// What the program does before and around the pages: the launcher's
// variables for the staging folder, InitSFX, then the wizard's seeds.
void StartLikeTheProgram(const std::wstring &staging);
