// Pictures and formatted text on the pages. The work is done by the
// Markdown and picture modules; this is the one place the pages call them.
#pragma once

#include <windows.h>

#include <string>

// Makes the RichEdit class available before a page that uses it is built.
void PrepareTextViews();

// Shows the Markdown file in the view, its paragraphs flowing right to left
// when `rightToLeft`. False when the file cannot be shown; the view then
// holds a short message naming the file.
bool ShowMarkdownFile(HWND view, const std::wstring &path, bool rightToLeft);

// For WM_NOTIFY: opens a clicked link; true when the notification was one.
bool HandleTextViewNotify(LPARAM lParam);

// Null when the picture cannot be loaded; the page then leaves its place
// plain.
HBITMAP LoadPagePicture(const std::wstring &path, int *width, int *height);
void DrawPagePicture(HDC dc, HBITMAP picture, const RECT &target);

// Values built as "%QKSFXPATH%\name" carry a doubled backslash.
std::wstring NormalizePagePath(const std::wstring &path);
