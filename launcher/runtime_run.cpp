#include "launcher/runtime_run.h"

#include <windows.h>
#include <objbase.h>
#include <stdio.h>
#include <wchar.h>

#include "base/exception_guard.h"
#include "base/fs_helpers.h"
#include "base/launcher_state.h"
#include "extract/extraction_state.h"
#include "extract/progress.h"
#include "launcher/startup_failure.h"
#include "launcher/startup_silent.h"
#include "runtime/run_report.h"
#include "runtime/runtime_library.h"
#include "wizard/run_wizard.h"

namespace {

constexpr int kExceptionTextCapacity = 4096;
constexpr int kLibraryLoadFailedExitCode = -2;

void SeedLauncherVariables() {
    wchar_t packageFolder[kPathCapacity];
    wcscpy(packageFolder, launcherState.modulePath);
    CutAtLastSeparator(packageFolder);
    SetVar(L"APPTITLE", launcherState.title);
    SetVar(L"ARCNAME", launcherState.modulePath);
    SetVar(L"QKSFXPATH", launcherState.stagingPath);
    SetVar(L"CUR", launcherState.savedDirectory);
    SetVar(L"ARCPATH", packageFolder);
}

void CallWizard(void *result) {
    *static_cast<int *>(result) = RunWizard();
}

int RunWizardGuarded() {
    int result = 0;
    unsigned long exceptionCode = 0;
    if (!CallGuarded(CallWizard, &result, &exceptionCode)) {
        // The page's thread holds the library: it must end before the
        // library is unloaded, or the staging folder stays behind.
        CloseProgressPage();
        ReportScriptException(exceptionCode);
        return kUnexpectedErrorExitCode;
    }
    return result;
}

}  // namespace

void ReportScriptException(unsigned long exceptionCode) {
    static wchar_t text[kExceptionTextCapacity];
    int length = _snwprintf(text, kExceptionTextCapacity, kAbortedFormat, L"script", exceptionCode);
    text[kExceptionTextCapacity - 1] = L'\0';
    if (length <= 0) {
        return;
    }
    LogLine(L"error: %ls", text);
    // The library may be unusable after the exception: its last answer.
    if (!StartIsSilent() && !WasSilentRun()) {
        MessageBoxW(nullptr, text, launcherState.title, MB_ICONERROR | MB_TOPMOST);
    }
}

int RunWithRuntime() {
    // The staging folder's path leaves room for the name (kPathCapacity).
    wchar_t libraryPath[kPathCapacity];
    wcscpy(libraryPath, launcherState.stagingPath);
    wcscat(libraryPath, L"ZUDuve.dll");
    HMODULE library = LoadLibraryW(libraryPath);
    int result;
    if (!library) {
        StartupBox(L"Unable to load module ZUDuve", launcherState.title, MB_ICONERROR | MB_TOPMOST);
        result = kLibraryLoadFailedExitCode;
    } else {
        SeedLauncherVariables();
        InitSFX(launcherState.instance);
        result = RunWizardGuarded();
        LogLine(L"exit code: %d", result);
        FreeLibrary(library);
    }
    // The binding's own reference, taken by name on its first call.
    HMODULE bound = GetModuleHandleW(L"ZUDuve.dll");
    if (bound) {
        FreeLibrary(bound);
    }
    ResetRuntimeBinding();
    return result;
}
