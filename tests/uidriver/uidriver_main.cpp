// uidriver.exe [--timeout ms] [--log file.json] [--script file.txt] [--cwd dir]
//              [--env NAME=value]... [--record-only] -- program args...
// Prints the JSON report on standard output. Exit code: 0 when the script
// ran through and the program ended by itself, 1 otherwise, 2 for bad use.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "ui_driver.h"

namespace {

void WriteStdout(const std::string &text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    // Bytes as they are: the report is UTF-8 whatever the console's code page.
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Goes to standard error so that standard output carries nothing but the JSON report and can be
// piped to a parser.
void Fail(const std::wstring &message) {
    std::string text = "uidriver: " + Narrow(message) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

// The script file's text, without a byte-order mark.
bool ReadScriptFile(const std::wstring &path, std::wstring &text) {
    std::string bytes;
    if (!ReadFileBytes(path, &bytes))
        return false;
    // The mark is removed while the text is still bytes. Left in place, it would stand before the
    // first word of the script.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    text = Widen(bytes);
    return true;
}

void Usage() {
    Fail(
        L"usage: uidriver [--timeout ms] [--log file.json] [--script file.txt] [--cwd dir] "
        L"[--env NAME=value]... -- program args...");
}

}  // namespace

// Works in a fixed order: options, script, run, report. A bad option or script returns 2 before
// the program is started.
int wmain(int argc, wchar_t **argv) {
    UiRunOptions options;
    std::wstring logPath, scriptPath;
    int i = 1;
    for (; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--") {
            ++i;
            break;
        }
        // Options that take a value test this before they advance i, so argv is not read past its
        // end; an option without its value falls through to the usage message.
        bool hasValue = i + 1 < argc;
        if (a == L"--timeout" && hasValue) {
            wchar_t *end = nullptr;
            unsigned long ms = wcstoul(argv[++i], &end, 10);
            // Base 10 must consume the whole word: 5s stops at the s and is refused. An empty word
            // gives 0 and is refused too.
            if (*end != L'\0' || ms == 0) {
                Usage();
                return 2;
            }
            options.timeoutMs = static_cast<DWORD>(ms);
        } else if (a == L"--log" && hasValue) {
            logPath = argv[++i];
        } else if (a == L"--script" && hasValue) {
            scriptPath = argv[++i];
        } else if (a == L"--cwd" && hasValue) {
            options.workingDirectory = argv[++i];
        } else if (a == L"--env" && hasValue && wcschr(argv[i + 1], L'=')) {
            // Kept whole as NAME=value and collected, so the option can be repeated; for the
            // single-valued options the last one wins.
            options.environment.push_back(argv[++i]);
        } else {
            Usage();
            return 2;
        }
    }
    // True both when -- is missing after valid options and when nothing follows it.
    if (i >= argc) {
        Usage();
        return 2;
    }
    std::wstring program = argv[i];
    std::vector<std::wstring> args(argv + i + 1, argv + argc);

    // Without --script this stays empty, and the program is run with no steps.
    UiScript script;
    if (!scriptPath.empty()) {
        std::wstring text, error;
        if (!ReadScriptFile(scriptPath, text)) {
            Fail(L"cannot read the script " + scriptPath);
            return 2;
        }
        if (!ParseUiScript(text, script, error)) {
            Fail(scriptPath + L": " + error);
            return 2;
        }
    }

    UiRunResult result = RunScripted(program, args, script, options);
    std::string json = UiRunResultToJson(result);
    // Printed before the log is written, so a log path that fails does not cost the caller the
    // report.
    WriteStdout(json);
    if (!logPath.empty() && !WriteFileBytes(logPath, json)) {
        Fail(L"cannot write the log " + logPath);
        return 2;
    }
    // Only repeats the script error for a human reader; the exit code comes from Ok().
    if (!result.scriptError.empty())
        Fail(result.scriptError);
    return result.Ok() ? 0 : 1;
}
