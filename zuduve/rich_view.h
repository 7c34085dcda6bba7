// Read-only RichEdit views that show the wizard's Markdown pages.
#pragma once

#include <windows.h>

#include <string>

// Loads the system's RichEdit 2.0 library, so that windows of the class
// RICHEDIT_CLASSW ("RichEdit20W") can be created. Safe to call repeatedly
// and from any thread; the library stays loaded for the life of the process.
void EnsureRichEditLoaded();

// Turns runs of backslashes into one, keeping a leading "\\" of a UNC or
// "\\?\" name. Values built as "%QKSFXPATH%\name" carry a doubled backslash
// after the staging folder.
std::wstring NormalizeBackslashes(const wchar_t *path);

// Reads the UTF-8 Markdown file at `path` (a byte-order mark is skipped,
// backslashes normalised as above), converts it and shows it in `richEdit`:
// read-only, white background, links clickable (ENM_LINK is enabled, so the
// parent receives EN_LINK through WM_NOTIFY), and Enter, Esc and Tab left to
// the page's dialog keys (default button, Cancel, tab order) while arrows
// and paging keys still scroll. Returns false, leaving the
// control's text as it was, when the file is missing or unreadable, or the
// control refuses the text; the page then shows its own message.
bool LoadMarkdownIntoRichEdit(HWND richEdit, const wchar_t *path);

// Makes every paragraph of the loaded text run right to left, aligned to the
// right, as a page in Arabic or Hebrew reads.
void SetRichEditRightToLeft(HWND richEdit);

// Same, for Markdown text already in memory (UTF-8).
bool LoadMarkdownTextIntoRichEdit(HWND richEdit, const char *utf8, size_t length);

// For the parent's WM_NOTIFY: when `lParam` is an EN_LINK notification for a
// left-button release on a link, opens the link's URL in the user's browser
// (only http:, https: and mailto: URLs; anything else is ignored) and
// returns true, the notification handled (a dialog procedure reports that
// with DWLP_MSGRESULT 1). Returns false for any other notification, which
// the parent handles as usual.
bool HandleRichEditLink(LPARAM lParam);

// The URL of the link at character `position` of a view filled by the
// loaders above; empty when no link of the page is there.
std::wstring LinkUrlAt(HWND richEdit, LONG position);

// Whether a link's URL may be handed to the shell: http:, https: and mailto:
// (scheme compared without regard to case) with something after the colon.
bool IsOpenableLinkUrl(const wchar_t *url);
