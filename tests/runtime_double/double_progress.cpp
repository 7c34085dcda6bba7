// The double's progress page: a window on a thread of its own that records
// what the extraction sends to its bar and status line, and that can press
// Cancel (or send the close request) right after a given bar position, while
// the sender still waits for that position to be handled.
#include "double_state.h"

#include <commctrl.h>

#include <string>

namespace {

// Shared by the window procedures through the window's user data. Once the thread has started, the
// thread owns the object and deletes it.
struct ProgressPage {
    PageProcedure procedure;
    ProgressScript script;
    HANDLE ready;     // owned by the opener, set once the page exists
    HWND *windowOut;  // the opener's copy of the window, written before ready
    HWND window;
    WNDPROC barProc;
    WNDPROC textProc;
    // Counts position messages, not percentages: with cancelAfter 3, the third message triggers
    // the cancel whatever position it carries.
    int positions;
};

const wchar_t kProgressClass[] = L"RuntimeDoubleProgress";

// Gives null until the user data is set, so messages sent during window creation find no page; the
// window procedure checks for that.
ProgressPage *PageOf(HWND window) {
    return reinterpret_cast<ProgressPage *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Runs on the page's thread. A sender that uses SendMessage stays blocked until this returns, so
// the scripted action falls between two steps of its work.
LRESULT CALLBACK BarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
    ProgressPage *page = PageOf(GetParent(bar));
    // The bar's own procedure goes first, so the new position is in place when the scripted action
    // runs.
    LRESULT result = CallWindowProcW(page->barProc, bar, message, wParam, lParam);
    if (message == PBM_SETPOS) {
        LogLine(L"progress pos " + std::to_wstring(static_cast<int>(wParam)));
        ++page->positions;
        // The count is at least 1 here, so a script value of 0 never matches and means no action.
        // When several values are equal, the order is cancel, fault, request: the fault is armed
        // after the cancel call and can strike during the request call.
        if (page->positions == page->script.cancelAfter) {
            LogLine(L"progress cancel");
            page->procedure(kPageButton, page->window, kButtonCancel);
        }
        if (page->positions == page->script.faultAfter) {
            LogLine(L"progress fault armed");
            EnterCriticalSection(&Double().lock);
            Double().faultArmed = true;
            LeaveCriticalSection(&Double().lock);
        }
        if (page->positions == page->script.requestAfter) {
            LogLine(L"progress request");
            page->procedure(kPageRequest, page->window, 0);
        }
    }
    return result;
}

LRESULT CALLBACK TextProc(HWND text, UINT message, WPARAM wParam, LPARAM lParam) {
    ProgressPage *page = PageOf(GetParent(text));
    if (message == WM_SETTEXT) {
        const wchar_t *value = reinterpret_cast<const wchar_t *>(lParam);
        // Logs the text before passing it on, since the message must still reach the control for
        // the page to show it.
        LogLine(std::wstring(L"progress text ") + (value ? value : L""));
    }
    return CallWindowProcW(page->textProc, text, message, wParam, lParam);
}

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ProgressPage *page = PageOf(window);
    switch (message) {
        // A window can be destroyed only by the thread that made it, so other threads ask for it
        // with this message. WM_DESTROY then posts the quit that ends the message loop.
        case kCloseProgressMessage:
            LogLine(L"progress closed");
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        // Returning without the default handling keeps the window open; closing is left to
        // kCloseProgressMessage.
        case WM_CLOSE:
            if (page) {
                page->procedure(kPageRequest, window, 0);
            }
            return 0;
        case WM_COMMAND:
            if (page && HIWORD(wParam) == BN_CLICKED) {
                page->procedure(kPageButton, window, LOWORD(wParam));
            }
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ProgressWindowProc), &module);
    return module;
}

HWND Child(HWND parent, int id, const wchar_t *className, DWORD style, const wchar_t *text, int x,
           int y, int width, int height) {
    return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisModule(),
                           nullptr);
}

// Builds the window, hands it to the opener, then serves its messages until it is destroyed.
DWORD WINAPI ProgressThread(void *parameter) {
    ProgressPage *page = static_cast<ProgressPage *>(parameter);
    // The thread keeps the library loaded until it has left the library's code.
    HMODULE self = nullptr;
    // Without the unchanged-count flag this call adds a reference, which FreeLibraryAndExitThread
    // gives back at the end.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&ProgressThread), &self);

    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = ProgressWindowProc;
    windowClass.hInstance = ThisModule();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kProgressClass;
    RegisterClassExW(&windowClass);

    HWND window =
        CreateWindowExW(0, kProgressClass, L"progress", WS_POPUP | WS_CAPTION | WS_SYSMENU, 120,
                        120, 480, 390, nullptr, nullptr, ThisModule(), nullptr);
    page->window = window;
    if (window) {
        // Must come before the bar and text procedures are put in place, because those use the
        // page without a null check.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
        Child(window, kButtonBack, L"BUTTON", WS_TABSTOP, L"< &Back", 200, 320, 80, 24);
        Child(window, kButtonNext, L"BUTTON", WS_TABSTOP, L"&Next >", 285, 320, 80, 24);
        Child(window, kButtonCancel, L"BUTTON", WS_TABSTOP, L"Cancel", 380, 320, 80, 24);
        HWND bar = Child(window, 20, PROGRESS_CLASSW, 0, L"", 10, 150, 450, 20);
        HWND text = Child(window, 21, L"STATIC", SS_LEFT, L"", 10, 120, 450, 20);
        // The replaced procedure is kept so that BarProc can pass each message on; the text
        // control below is handled the same way.
        page->barProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BarProc)));
        page->textProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(text, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TextProc)));
        ShowWindow(window, SW_SHOWNOACTIVATE);
        // Called before the opener is released, so ShowProgressBox returns a page that its
        // procedure has already set up.
        page->procedure(kPageCreated, window, 0);
        LogControls(window, L"progress");
    }
    *page->windowOut = window;
    // From here on the opener may return: its window variable goes out of scope and it closes the
    // event, so neither windowOut nor ready may be used again.
    SetEvent(page->ready);
    if (window) {
        MSG message;
        // Stops on the quit message, which gives 0, and on an error, which gives -1.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            // Escape is caught before dispatch, so it works whichever control has the focus, and
            // it goes to the procedure as a close request.
            if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
                page->procedure(kPageRequest, window, 0);
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // The window is gone by now or was never made, so no window procedure can still reach the
    // page.
    delete page;
    // Releases the library and ends the thread in one call; returning here after a plain
    // FreeLibrary could run code that is already unloaded.
    FreeLibraryAndExitThread(self, 0);
}

}  // namespace

// Returns once the page is ready, or null if the thread or the window could not be created. Each
// call uses up one queued progress line; with none queued, all three counts are 0 and the page
// only records.
HWND OpenProgressPage(PageProcedure procedure) {
    DoubleState &state = Double();
    HWND window = nullptr;
    ProgressPage *page = new ProgressPage{
        procedure, ProgressScript{0, 0, 0}, nullptr, &window, nullptr, nullptr, nullptr, 0};
    EnterCriticalSection(&state.lock);
    if (!state.progressScripts.empty()) {
        page->script = state.progressScripts.front();
        state.progressScripts.pop_front();
    }
    LeaveCriticalSection(&state.lock);

    page->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Copied before the thread starts, because the thread may already have deleted the page when
    // the wait ends.
    HANDLE ready = page->ready;
    HANDLE thread = CreateThread(nullptr, 0, ProgressThread, page, 0, nullptr);
    // No thread has taken the page over, so it is freed here.
    if (!thread) {
        CloseHandle(ready);
        delete page;
        return nullptr;
    }
    // Closing the handle does not stop the thread; it ends by itself after its window is
    // destroyed.
    CloseHandle(thread);
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    return window;
}
