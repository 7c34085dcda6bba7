/*
 * Reads a window's pixels from the screen, so whatever lies on top would be in the picture too.
 * CaptureUncovered therefore takes a turn among running drivers, asks CoverOf what is above the
 * window, raises it if that can help, and accepts a picture only when two reads agree. Screen and
 * icon copies both end in CopyFromDc, which gives them the same pixel layout and makes them
 * comparable. SaveWindowPng falls back to a plain copy when the careful one fails.
 */
#include "window_capture.h"

#include "ui_driver.h"

#include "tests/support/png_file.h"

namespace {

// Copies into a bitmap whose memory can be read directly, then into the vector. The output is
// written only after a successful copy, so a failed call leaves it as it was.
bool CopyFromDc(HDC source, int x, int y, int width, int height, CapturedPixels &pixels) {
    if (width <= 0 || height <= 0)
        return false;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding, so the pixels are exactly width * height consecutive
    // words and can be assigned in one go.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC memory = CreateCompatibleDC(source);
    if (!memory)
        return false;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY | CAPTUREBLT) != 0;
        // GDI may batch drawing calls; the bits of a DIB section must not be read before the batch
        // is flushed.
        GdiFlush();
        if (ok) {
            pixels.width = width;
            pixels.height = height;
            const uint32_t *p = static_cast<const uint32_t *>(bits);
            pixels.bgra.assign(p, p + static_cast<size_t>(width) * height);
            // The top byte carries no meaning in this format, so it is set to opaque: 0x00FF8000
            // becomes 0xFFFF8000. Comparisons then depend on colour alone.
            for (uint32_t &px : pixels.bgra) px |= 0xFF000000u;
        }
        // A bitmap cannot be deleted properly while selected, so the old one goes back first.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    return ok;
}

}  // namespace

// Walks upward in z-order from the top-level window, but tests overlap with the given window's own
// rectangle, so a covered dialog does not matter if the control is free. A window that cannot be
// measured counts as Unpassable.
Cover CoverOf(HWND window) {
    RECT area;
    if (!GetWindowRect(window, &area))
        return Cover::Unpassable;
    HWND top = GetAncestor(window, GA_ROOT);
    bool topmost = (GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    Cover cover = Cover::None;
    for (HWND above = GetWindow(top, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
        RECT other, overlap;
        if (!IsWindowVisible(above) || !GetWindowRect(above, &other) ||
            !IntersectRect(&overlap, &area, &other)) {
            continue;
        }
        // Ends the walk at once, because raising cannot pass a topmost window. A Passable result
        // must keep looking, since such a window may lie higher up.
        if (!topmost && (GetWindowLongW(above, GWL_EXSTYLE) & WS_EX_TOPMOST))
            return Cover::Unpassable;
        cover = Cover::Passable;
    }
    return cover;
}

bool CaptureWindowPixels(HWND window, CapturedPixels &pixels) {
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return false;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    bool ok = CopyFromDc(screen, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, pixels);
    ReleaseDC(nullptr, screen);
    return ok;
}

void RaiseOnScreen(HWND window) {
    // Asked of the window's thread, never waited on.
    const UINT flags =
        SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_ASYNCWINDOWPOS;
    HWND top = GetAncestor(window, GA_ROOT);
    // Masking leaves either 0 or the topmost bit, so a plain comparison tells whether the next
    // window is in the same band.
    const LONG topmost = GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_TOPMOST;
    HWND next = GetWindow(top, GW_HWNDNEXT);
    // Within its band only: placed after a window of the other band, a
    // window would change band.
    if (next && (GetWindowLongW(next, GWL_EXSTYLE) & WS_EX_TOPMOST) == topmost)
        SetWindowPos(top, next, 0, 0, 0, 0, flags);
    SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, flags);
}

namespace {

// Waits on conditions that only the window's own thread can bring about
// (z-order, repainting); a short step between looks.
constexpr DWORD kLookStepMs = 5;
// Two reads this far apart must agree before the pixels are taken.
constexpr DWORD kStableGapMs = 20;

// One turn at the screen among the drivers of this Wine prefix or desktop.
class ScreenTurn {
  public:
    explicit ScreenTurn(DWORD limitMs) {
        mutex_ = CreateMutexW(nullptr, FALSE, L"Local\\uidriver-screen-turn");
        if (!mutex_)
            return;
        // The wait is bounded, so a driver that holds the turn too long cannot block this one
        // forever.
        DWORD wait = WaitForSingleObject(mutex_, limitMs);
        // An abandoned mutex also passes to the waiter: its former owner ended without releasing
        // it, and this object must release it in turn.
        owned_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    ~ScreenTurn() {
        if (owned_)
            ReleaseMutex(mutex_);
        if (mutex_)
            CloseHandle(mutex_);
    }
    // A copy would release the mutex and close the handle a second time.
    ScreenTurn(const ScreenTurn &) = delete;
    ScreenTurn &operator=(const ScreenTurn &) = delete;

  private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
};

}  // namespace

bool CaptureUncovered(HWND window, DWORD limitMs, CapturedPixels &pixels) {
    // Taken before waiting for the turn, so the wait for other drivers and the reads share one
    // limit. A limit of 0 fails without a read.
    ULONGLONG until = GetTickCount64() + limitMs;
    ScreenTurn turn(limitMs);
    bool raised = false;
    CapturedPixels previous;
    while (GetTickCount64() < until) {
        if (!IsWindow(window))
            return false;
        Cover cover = CoverOf(window);
        // Waiting would only hold up the other drivers, whose windows these are.
        if (cover == Cover::Unpassable)
            return false;
        if (cover == Cover::Passable) {
            if (!raised)
                RaiseOnScreen(window);
            raised = true;
            // A read from before the cover appeared must not pair with one made after it, so two
            // fresh reads are needed.
            previous = CapturedPixels();
            // The raise is only posted to the window's thread, so the loop looks again instead of
            // expecting it to be done.
            Sleep(kLookStepMs);
            continue;
        }
        CapturedPixels now;
        if (!CaptureWindowPixels(window, now))
            return false;
        // The cover is checked again after the read, since another window may have come up between
        // the first check and the copy.
        if (CoverOf(window) == Cover::None && !previous.bgra.empty() &&
            now.width == previous.width && now.height == previous.height &&
            now.bgra == previous.bgra) {
            pixels = now;
            return true;
        }
        previous = now;
        Sleep(kStableGapMs);
    }
    return false;
}

bool RenderIcon(HICON icon, int width, int height, uint32_t background, CapturedPixels &pixels) {
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    HDC memory = CreateCompatibleDC(screen);
    // Made from the screen DC: a new memory DC holds a one-pixel monochrome bitmap, and one
    // compatible with it would have no colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    bool ok = false;
    if (memory && bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // The background is 0xRRGGBB while a COLORREF stores red lowest, so the parts are taken
        // out singly: 0xC08040 gives RGB(0xC0, 0x80, 0x40). It shows through where the icon is
        // transparent.
        HBRUSH brush = CreateSolidBrush(
            RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF));
        RECT all = {0, 0, width, height};
        FillRect(memory, &all, brush);
        DeleteObject(brush);
        ok = DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL) != 0 &&
             CopyFromDc(memory, 0, 0, width, height, pixels);
        SelectObject(memory, old);
    }
    // Either creation may have failed alone, so each handle is tested by itself.
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

bool WritePng(const CapturedPixels &pixels, const wchar_t *path) {
    // The writer gets a bare pointer, so the size must match the vector before it is passed.
    // Putting the path first selects the other overload instead of calling this one again.
    return static_cast<int>(pixels.bgra.size()) == pixels.width * pixels.height &&
           WritePng(path, pixels.width, pixels.height, pixels.bgra.data());
}

bool SaveWindowPng(HWND window, const std::wstring &path) {
    // Allows up to two seconds for an uncovered picture before settling for the window as it
    // stands.
    CapturedPixels pixels;
    // A covered window is still shot as it stands: better than no picture.
    if (!CaptureUncovered(window, 2000, pixels) && !CaptureWindowPixels(window, pixels))
        return false;
    return WritePng(pixels, path.c_str());
}
