// Entry names that must never become files: they would land outside the
// destination folder or in an alternate data stream.
#pragma once

// True for a name with a ".." component (or one of dots and blanks that
// Windows would read as ".."), a leading "\" or "/" (absolute or
// UNC), or a colon anywhere (a drive letter or a stream name). Both "/" and
// "\" separate components.
bool IsUnsafeEntryName(const wchar_t *name);
