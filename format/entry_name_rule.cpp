#include "format/entry_name_rule.h"

namespace {

template <typename Char>
bool IsSeparator(Char c) {
    return c == '/' || c == '\\';
}

// Windows drops trailing dots and blanks from path components, so ".. " and
// "..." can act as the parent folder too.
template <typename Char>
bool ActsAsParent(const Char *start, const Char *end) {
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
bool IsUnsafe(const Char *name) {
    if (IsSeparator(name[0])) {
        return true;
    }
    const Char *componentStart = name;
    for (const Char *cursor = name;; ++cursor) {
        if (*cursor == ':') {
            return true;
        }
        if (*cursor == '\0' || IsSeparator(*cursor)) {
            if (ActsAsParent(componentStart, cursor)) {
                return true;
            }
            if (*cursor == '\0') {
                return false;
            }
            componentStart = cursor + 1;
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
