/*
 * Turns extraction results into messages and puts up the error and cancel boxes.
 * ExtractionErrorText maps a code to a fixed string, ShowErrorBox expands a text before reporting
 * it, and ConfirmCancel reads extractionState to decide whether a stop needs a question first.
 */
#include "extract/extraction_messages.h"

#include <wchar.h>

#include "base/launcher_state.h"
#include "runtime/run_report.h"
#include "extract/extraction_state.h"
#include "runtime/runtime_library.h"

namespace {

struct ErrorText {
    int code;
    const wchar_t *text;
};

// Code 2 is also kExtractStopped, so the number alone cannot tell a stop from a memory error.
const ErrorText kErrorTexts[] = {
    {2, L"Memory error while decompressing archive"},
    {3, L"CRC error: corrupted archive"},
    {4, L"Archive format not supported"},
    {6, L"Unexpected end of file"},
    {11, L"Error while unpacking archive"},
    {16, L"Unexpected error in archive"},
    {17, L"Invalid or corrupted archive"},
};

const wchar_t kUnknownError[] = L"Unknown error";

}  // namespace

const wchar_t *ExtractionErrorText(int code) {
    for (const ErrorText &entry : kErrorTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return kUnknownError;
}

void ShowErrorBox(const wchar_t *text) {
    static wchar_t expanded[kPathCapacity];
    expanded[0] = L'\0';
    // A return of 0 with the buffer still empty falls back to the unexpanded text.
    if (EvalVarBuf(text, expanded, sizeof expanded) == 0 && expanded[0] == L'\0') {
        wcsncpy(expanded, text, kPathCapacity - 1);
        expanded[kPathCapacity - 1] = L'\0';
    }
    ReportInBox(nullptr, expanded, launcherState.title, MB_OK | MB_ICONERROR | MB_TOPMOST, IDOK);
}

bool ConfirmCancel(HWND owner) {
    if (!extractionState.progressBox.load()) {
        return true;
    }
    wchar_t question[kMessageCapacity];
    question[0] = L'\0';
    EvalVarBuf(L"#askcancelext", question, sizeof question);
    // No is the default button, and a box that fails returns 0, which counts as No too.
    int answer = MessageBoxW(owner, question, launcherState.title,
                             MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    return answer == IDYES;
}
