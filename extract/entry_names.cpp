/*
 * Scans a name once and judges each component when its separator or the closing NUL is reached. A
 * leading separator or a colon refuses the name at once, without waiting for the component's end.
 */
#include "extract/entry_names.h"

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

// Windows drops trailing dots and blanks from path components, so ".. " and
// "..." can act as the parent folder too.
bool ActsAsParent(const wchar_t *start, const wchar_t *end) {
    int dots = 0;
    for (const wchar_t *c = start; c < end; ++c) {
        if (*c == L'.') {
            ++dots;
        } else if (*c != L' ') {
            return false;
        }
    }
    // ". ." counts two dots and is refused, while "." and the empty component in "a//b" pass.
    return dots >= 2;
}

}  // namespace

bool IsUnsafeEntryName(const wchar_t *name) {
    if (IsSeparator(name[0])) {
        return true;
    }
    const wchar_t *componentStart = name;
    for (const wchar_t *cursor = name;; ++cursor) {
        if (*cursor == L':') {
            return true;
        }
        if (*cursor == L'\0' || IsSeparator(*cursor)) {
            if (ActsAsParent(componentStart, cursor)) {
                return true;
            }
            if (*cursor == L'\0') {
                return false;
            }
            componentStart = cursor + 1;
        }
    }
}
