// Fixtures and helpers shared by the rendering tests: temporary folders,
// PNG files written with the system's encoder, windows, screenshots.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Rgba {
    uint8_t r, g, b, a;
};

// A fresh folder under the user's temp folder, removed with everything in it
// when the fixture goes.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::wstring &path() const { return path_; }
    std::wstring File(const wchar_t *name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

bool WriteBytes(const std::wstring &path, const std::string &bytes);
std::string ReadBytes(const std::wstring &path);

// Writes straight-alpha pixels (row by row from the top) as a PNG file.
bool WritePngRgba(const std::wstring &path, int width, int height, const std::vector<Rgba> &pixels);

// Saves 32bpp BGRA pixels (top-down, alpha ignored) as an opaque PNG.
bool SaveBgrAsPng(const std::wstring &path, int width, int height, const uint8_t *bgra);

// Pumps the calling thread's messages until `done` holds or `timeoutMs`
// passes; returns whether it held.
bool PumpUntil(const std::function<bool()> &done, DWORD timeoutMs);

// Where screenshots go (given on the command line as --screenshots=DIR);
// empty when none was given.
std::wstring ScreenshotFolder();

// Copies what the screen shows of `window` into a PNG file.
bool SaveWindowScreenshot(HWND window, const std::wstring &path);
