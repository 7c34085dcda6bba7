/*
 * Reads a name once from front to end and stops at the first leading separator, forbidden
 * character or failing component. Components are passed on as half-open ranges [start, end) into
 * the caller's string, so nothing is copied. The templates serve wide and UTF-8 names alike; only
 * PortDigitUnits is written per character type, because a superscript digit is one wide unit but
 * two UTF-8 bytes.
 */
#include "format/entry_name_rule.h"

#include <stddef.h>

namespace {

template <typename Char>
bool IsSeparator(Char c) {
    return c == '/' || c == '\\';
}

template <typename Char>
bool IsForbiddenCharacter(Char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative; without `c >= 0` they would
    // count as control characters and names with non-ASCII letters would be rejected.
    return (c >= 0 && c < 0x20) || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' ||
           c == '?' || c == '*';
}

template <typename Char>
Char Upper(Char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - 'a' + 'A') : c;
}

// Windows drops trailing dots and blanks from path components, so ".. " and
// "..." can act as the parent folder too.
template <typename Char>
bool ActsAsParent(const Char *start, const Char *end) {
    // Blanks are skipped wherever they stand, so ". ." counts two dots as well.
    int dots = 0;
    for (const Char *c = start; c < end; ++c) {
        if (*c == '.') {
            ++dots;
        } else if (*c != ' ') {
            return false;
        }
    }
    return dots >= 2;
}

template <typename Char>
bool EndsInDotOrBlank(const Char *start, const Char *end) {
    // Empty components, as in "a//b" or after a trailing separator, are accepted; leaving here
    // also keeps end[-1] inside the range.
    if (end == start || (end - start == 1 && *start == '.')) {
        return false;
    }
    return end[-1] == '.' || end[-1] == ' ';
}

// Both must end together: "CO" leaves an N over and "CONX" runs past the device's end, so neither
// matches CON. `device` must be in upper case, as only the stem is converted.
template <typename Char>
bool StemIs(const Char *stem, const Char *stemEnd, const char *device) {
    for (; stem < stemEnd; ++stem, ++device) {
        if (*device == '\0' || Upper(*stem) != static_cast<Char>(*device)) {
            return false;
        }
    }
    return *device == '\0';
}

// Units of the port number behind "COM"/"LPT" when it is 1-9 or a
// superscript 1, 2 or 3; 0 otherwise.
size_t PortDigitUnits(const wchar_t *digit) {
    const wchar_t c = *digit;
    return (c >= L'1' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3' ? 1 : 0;
}

size_t PortDigitUnits(const char *digit) {
    if (*digit >= '1' && *digit <= '9') {
        return 1;
    }
    const unsigned char lead = static_cast<unsigned char>(digit[0]);
    // The caller makes sure that digit[0] belongs to the stem, so digit[1] is at worst the
    // terminator.
    const unsigned char next = static_cast<unsigned char>(digit[1]);
    return lead == 0xC2 && (next == 0xB9 || next == 0xB2 || next == 0xB3) ? 2 : 0;
}

// The device is named by the part before the first dot, blanks behind it
// ignored: "nul", "NUL.txt" and "nul .bin" all open the device.
template <typename Char>
bool NamesDevice(const Char *start, const Char *end) {
    const Char *stemEnd = start;
    while (stemEnd < end && *stemEnd != '.') {
        ++stemEnd;
    }
    while (stemEnd > start && stemEnd[-1] == ' ') {
        --stemEnd;
    }
    static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char *device : kDevices) {
        if (StemIs(start, stemEnd, device)) {
            return true;
        }
    }
    if (stemEnd - start < 4 ||
        !(StemIs(start, start + 3, "COM") || StemIs(start, start + 3, "LPT"))) {
        return false;
    }
    const size_t units = PortDigitUnits(start + 3);
    // "COM1" has 4 = 3 + 1 units and matches; "COM10" has 5 and does not, while "COM" with a UTF-8
    // superscript has 5 = 3 + 2.
    return units > 0 && static_cast<size_t>(stemEnd - start) == 3 + units;
}

template <typename Char>
bool IsUnsafeComponent(const Char *start, const Char *end) {
    return ActsAsParent(start, end) || EndsInDotOrBlank(start, end) || NamesDevice(start, end);
}

template <typename Char>
bool IsUnsafe(const Char *name) {
    if (IsSeparator(name[0])) {
        return true;
    }
    const Char *componentStart = name;
    for (const Char *cursor = name;; ++cursor) {
        // The terminator closes a component too, so the last one is checked before the name is
        // accepted.
        if (*cursor == '\0' || IsSeparator(*cursor)) {
            if (IsUnsafeComponent(componentStart, cursor)) {
                return true;
            }
            if (*cursor == '\0') {
                return false;
            }
            componentStart = cursor + 1;
        } else if (IsForbiddenCharacter(*cursor)) {
            return true;
        }
    }
}

}  // namespace

bool IsUnsafeEntryName(const wchar_t *name) {
    return IsUnsafe(name);
}

bool IsUnsafeEntryName(const char *name) {
    return IsUnsafe(name);
}
