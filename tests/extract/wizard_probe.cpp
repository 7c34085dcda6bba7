// A start-up program without staging: the launcher's record is filled as
// for a package whose runtime is already staged in the double's folder, and
// the real RunWithRuntime runs the wizard inside its script guard.
//   wizard_probe.exe PACKAGE IMAGE_END
// Environment: RUNTIME_DOUBLE_DIR (the double's folder) and the double's own.
// Every streamed block decodes ahead on its own thread, as a large one does
// in a package: the boxes, cancels and failures that the tests drive meet a
// thread that is decoding.
#include <windows.h>
#include <shellapi.h>
#include <stdlib.h>
#include <wchar.h>

#include "base/launcher_state.h"
#include "format/block_stream.h"
#include "launcher/runtime_run.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 3) {
        return 100;
    }
    blockStreamAheadLeast = 0;
    launcherState.instance = instance;
    wcscpy(launcherState.title, L"Probe Package");
    wcsncpy(launcherState.modulePath, arguments[1], kShortPathCapacity - 1);
    GetEnvironmentVariableW(L"RUNTIME_DOUBLE_DIR", launcherState.stagingPath, kPathCapacity);
    size_t length = wcslen(launcherState.stagingPath);
    if (length > 0 && launcherState.stagingPath[length - 1] != L'\\') {
        wcscat(launcherState.stagingPath, L"\\");
    }
    GetCurrentDirectoryW(kPathCapacity, launcherState.savedDirectory);
    launcherState.imageEnd = static_cast<uint32_t>(wcstoul(arguments[2], nullptr, 10));
    return RunWithRuntime();
}
