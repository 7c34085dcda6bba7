// The one rule for archive entry names that must never become files: they
// would land outside the folder they are written to, or in an alternate data
// stream. Staging, extraction and the packager all ask this rule.
#pragma once

// True for a name with a ".." component (or one of dots and blanks that
// Windows would read as ".."), a leading "\" or "/" (absolute or UNC), or a
// colon anywhere (a drive letter or a stream name). Both "/" and "\"
// separate components.
bool IsUnsafeEntryName(const wchar_t *name);

// The same rule for a UTF-8 name: every character it looks at is ASCII, so
// the bytes of other characters never match.
bool IsUnsafeEntryName(const char *name);
