/*
 * Finds windows by walking the top-level windows with callbacks that share a search record. A
 * callback returns FALSE to stop at the first match and leaves the handle in the record. The
 * waiting variants repeat the walk through WaitFor until a match appears or time runs out.
 */
#include "tests/support/window_lookup.h"

#include "tests/support/waits.h"

namespace {

constexpr int kMessageBoxTextId = 0xFFFF;

// EnumWindows lists windows of other processes too, so the owner is compared as well as the
// visibility.
bool IsOwnVisible(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId() && IsWindowVisible(window);
}

struct CaptionSearch {
    const wchar_t *caption;
    HWND found;
};

BOOL CALLBACK FindCaption(HWND window, LPARAM context) {
    CaptionSearch *search = reinterpret_cast<CaptionSearch *>(context);
    if (IsOwnVisible(window) && WindowText(window) == search->caption) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

struct BoxSearch {
    const wchar_t *fragment;
    HWND found;
    std::wstring text;
};

// Stores the whole text of the first static control that contains the fragment; FindOwnBox takes a
// non-empty text as the sign of a match.
BOOL CALLBACK FindStaticText(HWND child, LPARAM context) {
    BoxSearch *search = reinterpret_cast<BoxSearch *>(context);
    if (ClassOf(child) == L"Static") {
        std::wstring text = WindowText(child);
        if (text.find(search->fragment) != std::wstring::npos) {
            search->text = text;
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CALLBACK FindOwnBox(HWND window, LPARAM context) {
    BoxSearch *search = reinterpret_cast<BoxSearch *>(context);
    if (!IsOwnVisible(window) || ClassOf(window) != L"#32770") {
        return TRUE;
    }
    // Cleared for each box, so that a text from an earlier one cannot count as a match here.
    search->text.clear();
    EnumChildWindows(window, FindStaticText, context);
    if (!search->text.empty()) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindBoxWithText(HWND window, LPARAM context) {
    BoxSearch *search = reinterpret_cast<BoxSearch *>(context);
    wchar_t text[512] = L"";
    // GetDlgItemTextW asks the control itself for its text, which also works across processes,
    // where GetWindowTextW would not read a control. At most 511 characters are compared, so a
    // longer text cannot match.
    GetDlgItemTextW(window, kMessageBoxTextId, text, 512);
    if (IsWindowVisible(window) && ClassOf(window) == L"#32770" &&
        text == std::wstring(search->fragment)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

std::wstring WindowText(HWND window) {
    // Longer captions are cut to 2047 characters; a failed call leaves the empty string.
    wchar_t text[2048] = L"";
    GetWindowTextW(window, text, ARRAYSIZE(text));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[128] = L"";
    GetClassNameW(window, name, ARRAYSIZE(name));
    return name;
}

HWND FindOwnWindow(const wchar_t *caption) {
    CaptionSearch search = {caption, nullptr};
    EnumWindows(FindCaption, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForOwnWindow(const wchar_t *caption, DWORD timeoutMs) {
    HWND found = nullptr;
    // The lambda keeps the handle of its latest try, so a timeout leaves null.
    WaitFor([&] { return (found = FindOwnWindow(caption)) != nullptr; }, timeoutMs);
    return found;
}

HWND WaitForMessageBox(const wchar_t *fragment, DWORD timeoutMs, std::wstring *text) {
    BoxSearch search = {fragment, nullptr, L""};
    WaitFor(
        [&] {
            search.found = nullptr;
            EnumWindows(FindOwnBox, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    // After a timeout the text is empty, because a non-empty one would have ended the wait with a
    // match.
    if (text) {
        *text = search.text;
    }
    return search.found;
}

HWND FindMessageBoxWithText(const wchar_t *text) {
    BoxSearch search = {text, nullptr, L""};
    EnumWindows(FindBoxWithText, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
