// The cheapest GUI program that looks like the package to the benchmark: a
// box with the same greeting and a Cancel button, or, with /exit, nothing at
// all. Timing it shows what Wine itself costs to start a process and show a
// first window. With /hold it keeps a hidden window until it is ended, so
// that Wine's desktop process stays up for every program a benchmark runs,
// as the desktop always is on Windows.
#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    if (commandLine != nullptr && std::wcsstr(commandLine, L"/exit") != nullptr)
        return 0;
    if (commandLine != nullptr && std::wcsstr(commandLine, L"/hold") != nullptr) {
        CreateWindowExW(0, L"STATIC", L"Benchmark desktop holder", WS_POPUP, 0, 0, 1, 1, nullptr,
                        nullptr, nullptr, nullptr);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        return 0;
    }
    const int answer = MessageBoxW(nullptr, L"Welcome to the benchmark baseline", L"Baseline",
                                   MB_OKCANCEL | MB_ICONINFORMATION);
    return answer == IDCANCEL ? 2 : 0;
}
