// Fixtures and helpers of the rendering tests: pictures, screenshots; the
// shared ones (folders, bytes, waits) from tests/support.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_text.h"
#include "tests/support/waits.h"

struct Rgba {
    uint8_t r, g, b, a;
};

// Writes straight-alpha pixels (row by row from the top) as a PNG file.
bool WritePngRgba(const std::wstring &path, int width, int height, const std::vector<Rgba> &pixels);

// Saves 32bpp BGRA pixels (top-down, alpha ignored) as an opaque PNG.
bool SaveBgrAsPng(const std::wstring &path, int width, int height, const uint8_t *bgra);

// Where screenshots go (given on the command line as --screenshots=DIR);
// empty when none was given.
std::wstring ScreenshotFolder();

// Copies what the screen shows of `window` into a PNG file.
bool SaveWindowScreenshot(HWND window, const std::wstring &path);
