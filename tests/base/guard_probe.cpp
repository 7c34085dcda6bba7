// A library for the guard tests: calls back into the test program and raises
// faults of its own, so that exceptions cross a module boundary.
#include <windows.h>

#include <stdint.h>

extern "C" __declspec(dllexport) void ProbeCallBack(void (*callback)(void *), void *context) {
    callback(context);
}

extern "C" __declspec(dllexport) void ProbeFault() {
    volatile uintptr_t nowhere = 0;
    *reinterpret_cast<volatile int *>(nowhere) = 1;
}
