// UTF-8 <-> UTF-16 for entry names: archives store UTF-16LE, the host and
// our reports use UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace qkpack {

// False for bytes that are not well-formed UTF-8 (overlongs, surrogates).
bool Utf8ToUtf16(const std::string &utf8, std::u16string *utf16);

// Unpaired surrogates become U+FFFD and make the result false.
bool Utf16ToUtf8(const std::u16string &utf16, std::string *utf8);

// UTF-8 text safe to print on a terminal: C0 controls and DEL become
// "\xNN", the C1 controls (U+0080 to U+009F) "\u00NN", so a printed entry
// name never sends escape sequences.
std::string EscapeControls(const std::string &utf8);

}  // namespace qkpack
