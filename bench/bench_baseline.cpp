// The cheapest GUI program that looks like the package to the benchmark: a
// box with the same greeting and a Cancel button, or, with /exit, nothing at
// all. Timing it shows what Wine itself costs to start a process and show a
// first window.
#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    if (commandLine != nullptr && std::wcsstr(commandLine, L"/exit") != nullptr)
        return 0;
    const int answer = MessageBoxW(nullptr, L"Welcome to the benchmark baseline", L"Baseline",
                                   MB_OKCANCEL | MB_ICONINFORMATION);
    return answer == IDCANCEL ? 2 : 0;
}
