// Starts a program from inside Windows and times it there, so the numbers
// leave out the cost of starting this probe itself.
//
//   bench_probe run [--timeout ms] -- program args...
//       waits for the program to end; prints its run time, exit code and the
//       peak working set seen while it ran.
//   bench_probe window [--timeout ms] TEXT -- program args...
//       waits for a visible window of the program that shows TEXT in any of
//       its controls, presses its Cancel (id 2; WM_CLOSE when there is none)
//       and waits for the program to end.
//
// Everything after " -- " is passed on as the program's command line exactly
// as written. Prints one line of name=value pairs; exits 0 when the program
// ended by itself, 1 when it had to be killed, 2 for bad use.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr int kCancelId = 2;
constexpr int kTextCapacity = 4096;

struct ProbeRun {
    PROCESS_INFORMATION process{};
    LARGE_INTEGER frequency{};
    LARGE_INTEGER started{};
    SIZE_T peakWorkingSet = 0;
    SIZE_T peakPrivate = 0;
};

double MillisecondsSince(const ProbeRun &run, const LARGE_INTEGER &from) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - from.QuadPart) * 1000.0 /
           static_cast<double>(run.frequency.QuadPart);
}

// Sampled while the program runs: an ended process no longer reports its
// counters under every system.
void SampleMemory(ProbeRun &run) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(run.process.hProcess, &counters, sizeof(counters)))
        return;
    SIZE_T workingSet = counters.PeakWorkingSetSize > counters.WorkingSetSize
                            ? counters.PeakWorkingSetSize
                            : counters.WorkingSetSize;
    SIZE_T privateBytes = counters.PeakPagefileUsage > counters.PagefileUsage
                              ? counters.PeakPagefileUsage
                              : counters.PagefileUsage;
    if (workingSet > run.peakWorkingSet)
        run.peakWorkingSet = workingSet;
    if (privateBytes > run.peakPrivate)
        run.peakPrivate = privateBytes;
}

struct TextSearch {
    const wchar_t *fragment;
    bool found;
};

bool ShowsText(HWND window, const wchar_t *fragment) {
    wchar_t text[kTextCapacity];
    DWORD_PTR copied = 0;
    // A timeout, not a plain send: the program's thread may be busy.
    if (!SendMessageTimeoutW(window, WM_GETTEXT, kTextCapacity, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG | SMTO_BLOCK, 200, &copied))
        return false;
    text[copied < kTextCapacity ? copied : kTextCapacity - 1] = L'\0';
    return std::wcsstr(text, fragment) != nullptr;
}

BOOL CALLBACK SearchChild(HWND child, LPARAM param) {
    TextSearch *search = reinterpret_cast<TextSearch *>(param);
    if (IsWindowVisible(child) && ShowsText(child, search->fragment)) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

struct WindowSearch {
    DWORD processId;
    const wchar_t *fragment;
    HWND found;
};

BOOL CALLBACK SearchTopLevel(HWND window, LPARAM param) {
    WindowSearch *search = reinterpret_cast<WindowSearch *>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window))
        return TRUE;
    TextSearch text{search->fragment, ShowsText(window, search->fragment)};
    if (!text.found)
        EnumChildWindows(window, SearchChild, reinterpret_cast<LPARAM>(&text));
    if (!text.found)
        return TRUE;
    search->found = window;
    return FALSE;
}

struct ControlSearch {
    int id;
    HWND found;
};

BOOL CALLBACK SearchControl(HWND child, LPARAM param) {
    ControlSearch *search = reinterpret_cast<ControlSearch *>(param);
    if (GetDlgCtrlID(child) != search->id || !IsWindowVisible(child))
        return TRUE;
    search->found = child;
    return FALSE;
}

void Cancel(HWND window) {
    ControlSearch search{kCancelId, nullptr};
    EnumChildWindows(window, SearchControl, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr)
        PostMessageW(search.found, BM_CLICK, 0, 0);
    else
        PostMessageW(window, WM_CLOSE, 0, 0);
}

// Waits until the process ends or the deadline passes, sampling its memory.
bool WaitForEnd(ProbeRun &run, double deadlineMs) {
    for (;;) {
        SampleMemory(run);
        if (WaitForSingleObject(run.process.hProcess, 1) == WAIT_OBJECT_0)
            return true;
        if (MillisecondsSince(run, run.started) > deadlineMs)
            return false;
    }
}

int Usage() {
    std::fwprintf(stderr,
                  L"usage: bench_probe run [--timeout ms] -- program args...\n"
                  L"       bench_probe window [--timeout ms] TEXT -- program args...\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 2)
        return Usage();
    const bool waitForWindow = std::wcscmp(argv[1], L"window") == 0;
    if (!waitForWindow && std::wcscmp(argv[1], L"run") != 0)
        return Usage();
    double timeoutMs = 120000;
    const wchar_t *fragment = nullptr;
    int index = 2;
    for (; index < argc && std::wcscmp(argv[index], L"--") != 0; ++index) {
        if (std::wcscmp(argv[index], L"--timeout") == 0 && index + 1 < argc)
            timeoutMs = std::wcstod(argv[++index], nullptr);
        else if (waitForWindow && fragment == nullptr)
            fragment = argv[index];
        else
            return Usage();
    }
    if (index + 1 >= argc || (waitForWindow && fragment == nullptr))
        return Usage();

    // The program's command line as the caller wrote it, quotes included.
    const wchar_t *rest = std::wcsstr(GetCommandLineW(), L" -- ");
    if (rest == nullptr)
        return Usage();
    std::wstring commandLine(rest + 4);

    ProbeRun run;
    QueryPerformanceFrequency(&run.frequency);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    QueryPerformanceCounter(&run.started);
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &run.process)) {
        std::fwprintf(stderr, L"bench_probe: cannot start %ls (error %lu)\n", commandLine.c_str(),
                      GetLastError());
        return 1;
    }
    WaitForInputIdle(run.process.hProcess, 0);

    double windowMs = -1;
    bool ended = false;
    if (waitForWindow) {
        WindowSearch search{run.process.dwProcessId, fragment, nullptr};
        while (search.found == nullptr && MillisecondsSince(run, run.started) <= timeoutMs) {
            SampleMemory(run);
            EnumWindows(SearchTopLevel, reinterpret_cast<LPARAM>(&search));
            if (search.found != nullptr)
                break;
            if (WaitForSingleObject(run.process.hProcess, 1) == WAIT_OBJECT_0)
                break;
        }
        if (search.found != nullptr) {
            windowMs = MillisecondsSince(run, run.started);
            Cancel(search.found);
        }
    }
    if (windowMs >= 0 || !waitForWindow)
        ended = WaitForEnd(run, timeoutMs);
    else
        ended = WaitForSingleObject(run.process.hProcess, 0) == WAIT_OBJECT_0;
    const double totalMs = MillisecondsSince(run, run.started);
    if (!ended)
        TerminateProcess(run.process.hProcess, 0xC000013A);
    SampleMemory(run);
    DWORD exitCode = 0;
    GetExitCodeProcess(run.process.hProcess, &exitCode);

    std::wprintf(
        L"window_ms=%.1f total_ms=%.1f exit_code=%lu peak_working_set_kb=%lu "
        L"peak_private_kb=%lu ended=%d\n",
        windowMs, totalMs, exitCode, static_cast<unsigned long>(run.peakWorkingSet / 1024),
        static_cast<unsigned long>(run.peakPrivate / 1024), ended ? 1 : 0);
    CloseHandle(run.process.hThread);
    CloseHandle(run.process.hProcess);
    return ended && (!waitForWindow || windowMs >= 0) ? 0 : 1;
}
