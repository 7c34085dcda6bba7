// Pixels of a window of any process, read from the screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

struct CapturedPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> bgra;  // top-down rows, 0xAARRGGBB as GDI stores it
};

enum class Cover {
    None,
    Passable,    // by windows that raising `window` puts below it
    Unpassable,  // by a topmost window while `window` is not topmost
};

// Whether visible top-level windows above `window`'s top-level window cover
// part of `window` (a control or a top-level window).
Cover CoverOf(HWND window);

// Copies the window's screen rectangle as it is now, covered or not.
bool CaptureWindowPixels(HWND window, CapturedPixels &pixels);

// Raises `window`'s top-level window on the screen, asking its thread and
// never waiting on it. Without a window manager, Wine restacks the screen
// only when a window becomes the first in its z-order, so a window that is
// first already yet lies below one shown later (both of one program: a
// dialog another thread opened) would stay covered if merely raised. It is
// put below its next window first, so that going on top is a real move.
void RaiseOnScreen(HWND window);

// Copies the window's pixels once nothing covers it: raises its top-level
// window when needed (asking its thread, never waiting on it), waits up to
// `limitMs` for it to be uncovered and for two reads in a row to agree, so
// that a window still repainting is not taken. Drivers running side by side
// take turns through a named mutex, so that they do not keep raising their
// windows over each other. Returns false when the window stayed covered.
bool CaptureUncovered(HWND window, DWORD limitMs, CapturedPixels &pixels);

// Draws `icon` of this process on a background of `background` at its
// system size, for comparison with a captured icon control.
bool RenderIcon(HICON icon, int width, int height, uint32_t background, CapturedPixels &pixels);

bool WritePng(const CapturedPixels &pixels, const wchar_t *path);
