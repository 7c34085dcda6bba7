#include <windows.h>
#include <objbase.h>

#include "zuduve/page_session.h"
#include "zuduve/page_window.h"
#include "zuduve/runtime_state.h"

namespace {

struct ProgressStart {
    PageSession *session;
    HANDLE ready;
    HWND window;
};

void RunProgressPage(ProgressStart *start) {
    // The pictures' decoder needs COM on this thread too.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    PageSession session;
    session.definition = start->session->definition;
    session.procedure = start->session->procedure;
    session.isProgress = true;
    HWND window = CreatePageWindow(&session);
    start->window = window;
    // The caller's record is gone once it is released.
    SetEvent(start->ready);
    if (window) {
        RunPageLoop(&session);
    }
    ReleasePageResources(&session);
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
}

DWORD WINAPI ProgressThread(void *context) {
    HMODULE self = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ProgressThread), &self);
    RunProgressPage(static_cast<ProgressStart *>(context));
    // The thread holds its own reference to the library (taken before it
    // started), so the program may unload it while this thread winds down.
    FreeLibraryAndExitThread(self, 0);
}

// Waits for the page, still answering messages that other threads send to
// this one's windows, so a procedure that sends to them cannot deadlock.
void WaitAnsweringSends(HANDLE event) {
    while (MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_SENDMESSAGE) ==
           WAIT_OBJECT_0 + 1) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace

HWND StartProgressPage(PageProcedure procedure) {
    if (PagesCancelledByHelp()) {
        return nullptr;
    }
    PageSession request;
    DataError error;
    if (!CopyDialogDefinition(kProgressDialogName, &request.definition, &error)) {
        ReportDataError(error);
        return nullptr;
    }
    request.procedure = procedure;
    ProgressStart start = {&request, CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr};
    if (!start.ready) {
        return nullptr;
    }
    HMODULE reference = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&StartProgressPage), &reference);
    HANDLE thread = CreateThread(nullptr, 0, &ProgressThread, &start, 0, nullptr);
    if (!thread) {
        if (reference) {
            FreeLibrary(reference);
        }
        CloseHandle(start.ready);
        return nullptr;
    }
    WaitAnsweringSends(start.ready);
    CloseHandle(thread);
    CloseHandle(start.ready);
    return start.window;
}
