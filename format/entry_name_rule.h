// The one rule for archive entry names that must never become files: they
// would land outside the folder they are written to, in an alternate data
// stream, on a device, or on a file other than the one the name spells.
// Staging, extraction and the packager all ask this rule.
#pragma once

// True for a name with
// - a ".." component (or one of dots and blanks that Windows reads as ".."),
// - a leading "\" or "/" (absolute or UNC),
// - a character Windows never allows in a name: < > : " | ? * or a control
//   character (a colon is a drive letter or a stream name; "*" and "?" are
//   wildcards that a search would match against other files),
// - a component that ends in a dot or a blank (Windows strips them, so
//   "a. " and "a" are the same file); the component "." alone is kept,
// - a component that names a device: CON PRN AUX NUL CONIN$ CONOUT$
//   COM1-9 LPT1-9 and COM/LPT with a superscript 1, 2 or 3, in any case,
//   with any extension and with blanks before the extension.
// Both "/" and "\" separate components.
bool IsUnsafeEntryName(const wchar_t *name);

// The same rule for a UTF-8 name: apart from the superscript digits every
// character it looks at is ASCII, so the bytes of other characters never
// match.
bool IsUnsafeEntryName(const char *name);
