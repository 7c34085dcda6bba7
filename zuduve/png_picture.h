// Wizard pictures: PNG files decoded with the system's imaging component
// (WIC) and drawn with their alpha channel.
#pragma once

#include <windows.h>

// Makes sure COM is initialised on the calling thread (single-threaded
// apartment, or the thread's existing apartment). The start-up program
// initialises no apartment, so LoadPngPicture calls this on whatever thread
// it runs. The initialisation lasts for the
// thread's life; further calls on the same thread do nothing. Returns false
// only when COM cannot be used on this thread.
bool EnsureComOnThisThread();

// Decodes the PNG (or any other format WIC knows) at `path` (runs of
// backslashes are treated as one, see NormalizeBackslashes) into a top-down
// 32bpp DIB section with premultiplied BGRA pixels. On success returns the
// bitmap (the caller frees it with DeleteObject) and stores its size in
// *width and *height (either pointer may be null). Returns null, leaving
// both sizes 0, for a null or missing path, a damaged file, or when COM
// cannot be used on the calling thread (it is set up there when missing).
HBITMAP LoadPngPicture(const wchar_t *path, int *width, int *height);

// Draws a picture from LoadPngPicture into `target`, honouring its alpha
// (the background shows through transparent pixels). At another size than
// its own it is resampled first, averaging when reduced and interpolating
// when enlarged, rather than stretched pixel by pixel. Does nothing for a
// null picture or an empty target. Needs no COM.
void DrawPicture(HDC dc, HBITMAP picture, const RECT &target);
