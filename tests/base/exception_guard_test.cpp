/*
 * Checks that CallGuarded runs a procedure, reports whether it returned, and delivers the
 * exception code when it did not. The faults are raised directly, inside a helper library, in a
 * callback from that library and in a window procedure, so the guard must unwind through foreign
 * frames. A table pairs each faulting procedure with its expected code, and one test runs them
 * all. The head of the thread's exception handler chain is compared before and after, as a
 * leftover entry would point into a dead stack frame.
 */
#include "base/exception_guard.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <stdint.h>
#include <string>

namespace {

constexpr unsigned long kAccessViolation = 0xC0000005;
// RaiseException clears bit 28 of the code; it is already clear here, so the value arrives
// unchanged.
constexpr unsigned long kOwnCode = 0xE0421234;

// On 32-bit x86 Windows, fs:0 holds the first entry of the thread's list of exception handlers.
void *ChainHead() {
    void *head;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void WriteToNowhere() {
    // Being volatile, the address is unknown to the compiler, which could otherwise drop or
    // replace a store through a constant null pointer.
    volatile uintptr_t nowhere = 0;
    *reinterpret_cast<volatile int *>(nowhere) = 1;
}

HMODULE ProbeLibrary() {
    static HMODULE probe;
    if (!probe) {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring folder(path);
        // Keeps the backslash, so the library is loaded by full path from the test program's own
        // folder.
        folder.resize(folder.rfind(L'\\') + 1);
        probe = LoadLibraryW((folder + L"guard_probe.dll").c_str());
    }
    return probe;
}

typedef void (*ProbeCallBackProc)(void (*)(void *), void *);
typedef void (*ProbeFaultProc)();

template <typename Proc>
Proc ProbeExport(const char *name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(ProbeLibrary(), name)));
}

void Returns(void *ran) {
    *static_cast<bool *>(ran) = true;
}

void FaultsHere(void *) {
    WriteToNowhere();
}

void RaisesOwnCode(void *) {
    RaiseException(kOwnCode, 0, 0, nullptr);
}

void FaultsInsideLibrary(void *) {
    ProbeExport<ProbeFaultProc>("ProbeFault")();
}

void FaultInCallback(void *) {
    WriteToNowhere();
}

void LibraryCallsBackIntoFault(void *) {
    ProbeExport<ProbeCallBackProc>("ProbeCallBack")(FaultInCallback, nullptr);
}

LRESULT CALLBACK FaultingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        WriteToNowhere();
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Created on first use, which happens inside a guarded call. Creation itself does not fault,
// because the window procedure faults on WM_APP alone. The message-only window is then reused by
// later rounds.
HWND FaultingWindow() {
    static HWND window;
    if (!window) {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = FaultingWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"GuardTestWindow";
        RegisterClassW(&windowClass);
        window = CreateWindowW(L"GuardTestWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, nullptr);
    }
    return window;
}

void FaultsInSentMessage(void *) {
    SendMessageW(FaultingWindow(), WM_APP, 0, 0);
}

void FaultsInDispatchedMessage(void *) {
    PostMessageW(FaultingWindow(), WM_APP, 0, 0);
    MSG message;
    // PM_REMOVE takes the message off the queue before it is dispatched, so the fault leaves
    // nothing behind for the second round.
    while (PeekMessageW(&message, FaultingWindow(), 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
}

struct FaultCase {
    const char *name;
    void (*procedure)(void *);
    unsigned long code;
};

const FaultCase kFaultCases[] = {
    {"access violation in the guarded code", FaultsHere, kAccessViolation},
    {"raised code of its own", RaisesOwnCode, kOwnCode},
    {"access violation inside a library", FaultsInsideLibrary, kAccessViolation},
    {"library calls back into a fault", LibraryCallsBackIntoFault, kAccessViolation},
    {"window procedure run by SendMessage", FaultsInSentMessage, kAccessViolation},
    {"window procedure run by DispatchMessage", FaultsInDispatchedMessage, kAccessViolation},
};

TEST(ExceptionGuard, ProcedureThatReturnsIsReportedAsReturned) {
    bool ran = false;
    // A marker value: it must survive, since a procedure that returns leaves the code untouched.
    unsigned long code = 0x1234;
    void *head = ChainHead();
    EXPECT_TRUE(CallGuarded(Returns, &ran, &code));
    EXPECT_TRUE(ran);
    EXPECT_EQ(code, 0x1234u);
    EXPECT_EQ(ChainHead(), head);
}

TEST(ExceptionGuard, EveryFaultIsCaughtTwiceInARowWithItsCode) {
    // Without the library, ProbeExport would hand out null function pointers, and calling them
    // would fault for the wrong reason.
    ASSERT_NE(ProbeLibrary(), nullptr);
    for (const FaultCase &fault : kFaultCases) {
        // The second round shows that catching one fault leaves the guard able to catch the next.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(fault.name) + (round ? ", second time" : ", first time"));
            void *head = ChainHead();
            unsigned long code = 0;
            EXPECT_FALSE(CallGuarded(fault.procedure, nullptr, &code));
            EXPECT_EQ(code, fault.code);
            EXPECT_EQ(ChainHead(), head);
        }
    }
}

struct Nesting {
    bool innerReturned;
    unsigned long innerCode;
    bool faultAfterInner;
};

void InnerGuardThenMaybeFault(void *context) {
    Nesting *nesting = static_cast<Nesting *>(context);
    nesting->innerReturned = CallGuarded(FaultsHere, nullptr, &nesting->innerCode);
    if (nesting->faultAfterInner) {
        RaiseException(kOwnCode, 0, 0, nullptr);
    }
}

TEST(ExceptionGuard, NestedGuardsEachCatchWhatIsRaisedInsideThem) {
    for (bool faultAfterInner : {false, true}) {
        SCOPED_TRACE(faultAfterInner ? "outer frame faults too" : "only the inner frame faults");
        // Starts with the opposite of the expected inner result, so the checks pass only if the
        // inner guard wrote both fields.
        Nesting nesting = {true, 0, faultAfterInner};
        unsigned long outerCode = 0;
        bool outerReturned = CallGuarded(InnerGuardThenMaybeFault, &nesting, &outerCode);
        EXPECT_FALSE(nesting.innerReturned);
        EXPECT_EQ(nesting.innerCode, kAccessViolation);
        // The inner fault must not reach the outer guard: without a second fault the outer call
        // returns true and its code stays 0.
        EXPECT_EQ(outerReturned, !faultAfterInner);
        EXPECT_EQ(outerCode, faultAfterInner ? kOwnCode : 0u);
    }
}

}  // namespace
