// PNG files written with the system's encoder (Windows Imaging Component).
#pragma once

#include <stdint.h>

#include <string>

// Writes `width` x `height` pixels, rows from the top, each 0xAARRGGBB
// (straight alpha: B, G, R, A in memory). False, with no file left, when
// the encoder fails.
bool WritePng(const std::wstring &path, int width, int height, const uint32_t *pixels);
