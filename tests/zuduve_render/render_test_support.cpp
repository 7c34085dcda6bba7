/*
 * Turns pixels and on-screen windows into PNG files and starts the test program. Both pixel savers
 * end in WritePng but treat alpha differently: WritePngRgba keeps it, while SaveBgrAsPng forces it
 * opaque and serves SaveWindowScreenshot. wmain stores the screenshot folder before RUN_ALL_TESTS,
 * so tests can read it through ScreenshotFolder.
 */
#include "render_test_support.h"

#include <objbase.h>
#include <string.h>

#include <gtest/gtest.h>

#include <cwchar>

#include "tests/support/png_file.h"

namespace {

std::wstring screenshotFolder;

}  // namespace

bool WritePngRgba(const std::wstring &path, int width, int height,
                  const std::vector<Rgba> &pixels) {
    std::vector<uint32_t> bgra;
    for (const Rgba &p : pixels) {
        // Packs to 0xAARRGGBB, which lies in memory as B, G, R, A: r 40, g 110, b 230, a 255
        // becomes 0xFF286EE6.
        bgra.push_back(static_cast<uint32_t>(p.a) << 24 | static_cast<uint32_t>(p.r) << 16 |
                       static_cast<uint32_t>(p.g) << 8 | p.b);
    }
    // The size is compared first, so a vector of the wrong length returns false without WritePng
    // being called.
    return static_cast<int>(pixels.size()) == width * height &&
           WritePng(path, width, height, bgra.data());
}

bool SaveBgrAsPng(const std::wstring &path, int width, int height, const uint8_t *bgra) {
    std::vector<uint32_t> opaque(static_cast<size_t>(width) * height);
    memcpy(opaque.data(), bgra, opaque.size() * 4);
    // GDI does not maintain the fourth byte when it copies; left at zero it would make the PNG
    // fully transparent.
    for (uint32_t &pixel : opaque) {
        pixel |= 0xFF000000u;
    }
    return WritePng(path, width, height, opaque.data());
}

std::wstring ScreenshotFolder() {
    return screenshotFolder;
}

bool SaveWindowScreenshot(HWND window, const std::wstring &path) {
    RECT rect;
    if (!GetWindowRect(window, &rect)) {
        return false;
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run top-down, the order SaveBgrAsPng expects.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // The source is the screen, so anything covering the window is captured too.
        ok = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != 0;
        SelectObject(memory, old);
        // GDI may batch drawing; the flush completes the copy before the bits are read directly.
        GdiFlush();
        ok = ok && SaveBgrAsPng(path, width, height, static_cast<const uint8_t *>(bits));
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

int wmain(int argc, wchar_t **argv) {
    testing::InitGoogleTest(&argc, argv);
    const wchar_t prefix[] = L"--screenshots=";
    for (int k = 1; k < argc; ++k) {
        if (wcsncmp(argv[k], prefix, wcslen(prefix)) == 0) {
            screenshotFolder = argv[k] + wcslen(prefix);
            CreateDirectoryW(screenshotFolder.c_str(), nullptr);
        }
    }
    // The program initialises COM on its main thread; so do the tests.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
