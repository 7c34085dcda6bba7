/*
 * Seeds the runtime library's variables with the wizard's defaults and offers small helpers to
 * test flags, store numbers and copy environment text. The helpers format or read into a local or
 * heap buffer and hand it to SetVar or compare it. SeedPackageVariables also resets pageCounter,
 * which the page procedures read, so it has to run before the first page is shown.
 */
#include "wizard/package_variables.h"

#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#include "base/buffers.h"
#include "runtime/run_report.h"
#include "runtime/runtime_library.h"
#include "wizard/wizard_pages.h"

namespace {

constexpr DWORD kEnvironmentCapacity = 4096;
constexpr LANGID kPackageLanguage = 1033;

void SetEnvironmentText(const wchar_t *environmentName, const wchar_t *variableName,
                        wchar_t *buffer) {
    DWORD length = GetEnvironmentVariableW(environmentName, buffer, kEnvironmentCapacity);
    if (length == 0) {
        if (GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
            SetVar(variableName, L"");
        }
        return;
    }
    // On success the length excludes the terminator and so stays below 4096; a larger value is the
    // size the text needs.
    if (length <= kEnvironmentCapacity) {
        SetVar(variableName, buffer);
        return;
    }
    // The first read gave the capacity needed, terminator included.
    HANDLE heap = GetProcessHeap();
    wchar_t *larger = static_cast<wchar_t *>(HeapAlloc(heap, 0, length * sizeof(wchar_t)));
    // When memory runs out, the package variable keeps whatever it had.
    if (!larger) {
        return;
    }
    if (GetEnvironmentVariableW(environmentName, larger, length) != 0) {
        SetVar(variableName, larger);
    }
    HeapFree(heap, 0, larger);
}

}  // namespace

void CopyEnvToVar(const wchar_t *environmentName, const wchar_t *variableName) {
    HANDLE heap = GetProcessHeap();
    wchar_t *buffer =
        static_cast<wchar_t *>(HeapAlloc(heap, 0, kEnvironmentCapacity * sizeof(wchar_t)));
    if (!buffer) {
        return;
    }
    SetEnvironmentText(environmentName, variableName, buffer);
    HeapFree(heap, 0, buffer);
}

bool IsFlagSet(const wchar_t *expression) {
    wchar_t flag[kFlagBytes / sizeof(wchar_t)];
    flag[0] = L'\0';
    // The size is passed in bytes, not characters, as with the other EvalVarBuf calls.
    EvalVarBuf(expression, flag, kFlagBytes);
    flag[CountOf(flag) - 1] = L'\0';
    // The whole text has to match, so "01" or "1 " does not count as set.
    return wcscmp(flag, L"1") == 0;
}

bool IsSilent() {
    return IsSilentRun();
}

void SetNumberVar(const wchar_t *name, long long value) {
    wchar_t number[kNumberCapacity];
    _snwprintf(number, kNumberCapacity, L"%lld", value);
    number[kNumberCapacity - 1] = L'\0';
    SetVar(name, number);
}

void SeedPackageVariables() {
    SetVar(L"EXITCODE", L"0");
    SetVar(L"TOTALEXTFILE", L"0");
    SetVar(L"NEEDREBOOT", L"0");
    SetVar(L"SILENT", L"0");
    SetVar(L"SILENTOVERWRITE", L"overwrite");
    SetVar(L"ARCFILEVER", L"1.0.0.0");
    SetVar(L"ARCPRODVER", L"1.0.0.0");
    CopyEnvToVar(L"USERPROFILE", L"USERPROFILE");
    SetVar(L"SELLANG", L"English");
    wchar_t languageId[kNumberCapacity];
    _snwprintf(languageId, kNumberCapacity, L"%d", kPackageLanguage);
    languageId[kNumberCapacity - 1] = L'\0';
    SetVar(L"QKLANGID", languageId);
    SetVar(L"VCOMPMAIN", L"1");
    SetVar(L"QKDLGWIZLOOK", L"1");
    SetVar(L"QKWIZLABEL", L"Norvik Firmware Extraction Tool");
    SetVar(L"QKDLGNEXTC", L"#Next");
    // At zero, DisableBackOnFirstPage greys the Back button, as there is no earlier page to return
    // to.
    pageCounter = 0;
    SetVar(L"DESTPATH", L"%MYDOCDIR%");
    SetVar(L"QKWIZWATERM", L"%QKSFXPATH%\\qkwaterm.png");
}
