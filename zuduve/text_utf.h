// UTF-8 data files and UTF-16 texts.
#pragma once

#include <string>

// Converts UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring Utf8ToWide(const std::string &utf8);

// Converts UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string WideToUtf8(const std::wstring &text);

// Reads a whole file. Returns false when it cannot be opened or read.
bool ReadWholeFile(const std::wstring &path, std::string *content);

// Lower-cases ASCII letters only, so that keys compare the same on every
// system locale.
std::wstring AsciiLower(const std::wstring &text);

// Copies as much of `text` as fits into `buffer` of `capacity` units,
// always NUL-terminated when capacity > 0, never splitting a surrogate pair.
// Returns the number of units copied (terminator not counted).
size_t CopyCut(const std::wstring &text, wchar_t *buffer, size_t capacity);

// The number in decimal digits, for messages. std::to_wstring would bring
// the whole printf family into the library for this.
std::wstring DecimalText(long long value);
