#include <windows.h>

#include "launcher/run_package.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    return RunPackage(instance);
}
