// An unattended run of the sample package under the debugging interface,
// which reports every library the process loads: a run without pages must
// load none of the libraries only pages need, neither through the program
// nor through the runtime library, and a run that shows nothing none of the
// user interface's either.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fixture_path.h"
#include "tests/support/scratch_folder.h"

namespace {

struct DebuggedRun {
    bool started = false;
    DWORD exitCode = 0;
    std::vector<std::wstring> libraries;  // file names, lower case
};

std::wstring LowerFileName(HANDLE file) {
    wchar_t path[MAX_PATH * 2];
    DWORD length = GetFinalPathNameByHandleW(file, path, MAX_PATH * 2, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= MAX_PATH * 2) {
        return L"?";
    }
    std::wstring name(path, length);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    std::transform(name.begin(), name.end(), name.begin(), towlower);
    return name;
}

DebuggedRun RunDebugged(std::wstring commandLine) {
    DebuggedRun run;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                        nullptr, nullptr, &startup, &process)) {
        return run;
    }
    run.started = true;
    bool firstBreakpoint = true;
    for (;;) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, 120000)) {
            TerminateProcess(process.hProcess, 99);
            run.exitCode = 99;
            break;
        }
        DWORD status = DBG_CONTINUE;
        if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
            if (event.u.LoadDll.hFile) {
                run.libraries.push_back(LowerFileName(event.u.LoadDll.hFile));
                CloseHandle(event.u.LoadDll.hFile);
            }
        } else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
            if (event.u.CreateProcessInfo.hFile) {
                CloseHandle(event.u.CreateProcessInfo.hFile);
            }
        } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
            // The loader's breakpoint is ours to pass; every other exception
            // goes back to the program, as without a debugger.
            const bool loaderBreak =
                firstBreakpoint &&
                event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT;
            firstBreakpoint = firstBreakpoint && !loaderBreak;
            status = loaderBreak ? DBG_CONTINUE : DBG_EXCEPTION_NOT_HANDLED;
        } else if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            run.exitCode = event.u.ExitProcess.dwExitCode;
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

// The pages' libraries are bound when a page first needs them. user32 and
// gdi32 come with every box and window, and ole32 brings them; under Wine
// their loading starts the font subsystem (about 50 ms).
TEST(SilentRun, LoadsNoPageOrUserInterfaceLibrary) {
    const std::wstring destination = MakeScratchFolder(L"silent-libraries");
    const DebuggedRun run = RunDebugged(L"\"" + FixturePath("NorvikFirmwareSetup.exe") +
                                        L"\" /S /D=" + destination + L"\\out");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    // The runtime library is loaded, so the run got past staging.
    EXPECT_NE(std::find(run.libraries.begin(), run.libraries.end(), L"zuduve.dll"),
              run.libraries.end());
    for (const wchar_t *library :
         {L"comctl32.dll", L"riched20.dll", L"riched32.dll", L"msftedit.dll", L"windowscodecs.dll",
          L"gdiplus.dll", L"comdlg32.dll", L"shell32.dll", L"uxtheme.dll", L"user32.dll",
          L"gdi32.dll", L"ole32.dll"}) {
        EXPECT_EQ(std::find(run.libraries.begin(), run.libraries.end(), library),
                  run.libraries.end())
            << "a run that shows nothing loaded " << std::string(library, library + wcslen(library));
    }
}

}  // namespace
