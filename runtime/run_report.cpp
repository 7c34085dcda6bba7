/*
 * Writes formatted log lines and shows error boxes, with the library deciding through SILENT
 * whether a box may appear. An error is logged before that check, so silent runs record it too.
 */
#include "runtime/run_report.h"

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

#include "runtime/runtime_library.h"

namespace {

// Two of the program's longest paths and the words around them.
constexpr int kLogLineCapacity = 1600;

// Stays false until IsSilentRun is first called; ReportInBox refreshes it as well.
bool lastSilentAnswer;

}  // namespace

bool IsSilentRun() {
    const wchar_t *silent = EvalVar(L"%SILENT%");
    lastSilentAnswer = silent && wcscmp(silent, L"1") == 0;
    return lastSilentAnswer;
}

bool WasSilentRun() {
    return lastSilentAnswer;
}

void LogLine(const wchar_t *format, ...) {
    static wchar_t line[kLogLineCapacity];
    va_list arguments;
    va_start(arguments, format);
    _vsnwprintf(line, kLogLineCapacity, format, arguments);
    va_end(arguments);
    // _vsnwprintf leaves no terminator when the text fills the buffer.
    line[kLogLineCapacity - 1] = L'\0';
    LogEvent(line);
}

int ReportInBox(HWND owner, const wchar_t *text, const wchar_t *caption, UINT style,
                int silentAnswer) {
    LogLine(L"error: %ls", text);
    if (IsSilentRun()) {
        return silentAnswer;
    }
    return MessageBoxW(owner, text, caption, style);
}
