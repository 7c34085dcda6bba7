/*
 * Expands a text in one left-to-right scan, appending to a single output string that all levels of
 * recursion share. A value that is found goes through the same scan one level deeper, and the
 * outer scan then goes on behind the reference. Since the output is shared, the length limit
 * bounds the whole result and not each value.
 */
#include "zuduve/expand.h"

#include "zuduve/text_utf.h"

namespace {

bool IsLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}
bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}
bool IsNameChar(wchar_t c) {
    return IsLetter(c) || IsDigit(c) || c == L'_';
}

// Cuts instead of failing: with 10 units of room left, a text of 25 adds its first 10.
void Append(std::wstring *out, const std::wstring &text) {
    if (out->size() >= kMaxExpansionLength) {
        return;
    }
    out->append(text, 0, kMaxExpansionLength - out->size());
}

void ExpandInto(const std::wstring &text, const ExpansionSource &source, int depth,
                std::wstring *out) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && out->size() < kMaxExpansionLength) {
        wchar_t c = text[i];
        if (c == L'%') {
            size_t end = i + 1;
            while (end < n && IsNameChar(text[end])) {
                ++end;
            }
            std::wstring value;
            const std::wstring name = text.substr(i + 1, end > i + 1 ? end - i - 1 : 0);
            // For "%A%" end stops at 2 and the name is the one unit between. An empty name ("%%")
            // or a missing closing sign fails before the lookup, and so does any reference at the
            // depth limit, which ends a variable that names itself.
            if (end > i + 1 && end < n && text[end] == L'%' && depth < kMaxExpansionDepth &&
                source.FindVariable(name, &value)) {
                if (source.IsLiteral(name)) {
                    Append(out, value);
                } else {
                    ExpandInto(value, source, depth + 1, out);
                }
                i = end + 1;
                continue;
            }
            // Not a reference, or one that cannot be expanded: keep only the
            // percent sign and look at what follows afresh, so that in
            // "%d%NAME%" the second reference still expands.
            out->push_back(c);
            ++i;
            continue;
        }
        if (c == L'#' && i + 1 < n && IsLetter(text[i + 1])) {
            size_t end = i + 1;
            while (end < n && (IsLetter(text[end]) || IsDigit(text[end]))) {
                ++end;
            }
            std::wstring value;
            // The key is the longest run of letters and digits, so "#Words" does not fall back to
            // "word". An underscore ends it, unlike a variable's name: "#Back_1" looks up "back"
            // and keeps "_1".
            if (depth < kMaxExpansionDepth &&
                source.FindText(AsciiLower(text.substr(i + 1, end - i - 1)), &value)) {
                ExpandInto(value, source, depth + 1, out);
            } else {
                Append(out, text.substr(i, end - i));
            }
            i = end;
            continue;
        }
        out->push_back(c);
        ++i;
    }
}

}  // namespace

std::wstring ExpandText(const std::wstring &expression, const ExpansionSource &source) {
    std::wstring out;
    ExpandInto(expression, source, 0, &out);
    if (out.size() > kMaxExpansionLength) {
        out.resize(kMaxExpansionLength);
    }
    return out;
}
