/*
 * Sets the launcher's global record and the double's variables to one known state, then turns the
 * double's log into short strings that tests can compare. SeedLauncher has to run before the
 * wizard code under test, and the readers after it, since they only see lines already logged.
 */
#include "wizard_test_support.h"

#include <windows.h>
#include <wchar.h>

#include <vector>

#include "base/launcher_state.h"
#include "double_client.h"
#include "runtime/runtime_library.h"

void SeedLauncher(const std::wstring &packagePath, unsigned imageEnd) {
    launcherState.instance = GetModuleHandleW(nullptr);
    wcscpy(launcherState.title, L"Probe Package");
    // wcsncpy adds no terminator to a path this long or longer, so a zero must already follow the
    // copied range.
    wcsncpy(launcherState.modulePath, packagePath.c_str(), kPathCapacity - 1);
    std::wstring staging = RuntimeDoubleFolder();
    wcsncpy(launcherState.stagingPath, staging.c_str(), kPathCapacity - 1);
    launcherState.imageEnd = imageEnd;
    SetVar(L"APPTITLE", launcherState.title);
    SetVar(L"ARCNAME", launcherState.modulePath);
    SetVar(L"QKSFXPATH", launcherState.stagingPath);
}

std::wstring ControlsLine(const std::wstring &dialog, size_t n) {
    std::vector<std::wstring> lines = RuntimeDoubleLogLines(L"controls " + dialog + L" ");
    return n < lines.size() ? lines[n] : std::wstring();
}

std::wstring ControlFlags(const std::wstring &line, int id) {
    // The blank and the colon make the number match whole: 1 is not found in " 21:".
    std::wstring key = L" " + std::to_wstring(id) + L":";
    size_t at = line.find(key);
    if (at == std::wstring::npos) {
        return L"<none>";
    }
    size_t start = at + key.size();
    size_t end = start;
    while (end < line.size() && line[end] != L' ' && line[end] != L'=') {
        ++end;
    }
    return line.substr(start, end - start);
}

std::wstring DialogsShown() {
    std::wstring shown;
    for (const std::wstring &line : RuntimeDoubleLogLines(L"ShowDialogBox ")) {
        size_t arrow = line.find(L" -> ");
        if (!shown.empty()) {
            shown += L",";
        }
        // 14 is the length of "ShowDialogBox ", so "ShowDialogBox dlga -> 1" becomes "dlga=1".
        shown += line.substr(14, arrow - 14) + L"=" + line.substr(arrow + 4);
    }
    return shown;
}
