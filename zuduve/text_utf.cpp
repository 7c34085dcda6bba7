/*
 * Converts between UTF-8 and UTF-16 and holds small text and file helpers that share no state.
 * Decoding is done by hand and replaces malformed input instead of failing, while encoding is left
 * to the system. The file reader returns raw bytes and does not decode them.
 */
#include "zuduve/text_utf.h"

#include <windows.h>

std::wstring Utf8ToWide(const std::string &utf8) {
    std::wstring out;
    // Enough for any input: no byte yields more than one unit, and four-byte sequences yield two.
    out.reserve(utf8.size());
    size_t i = 0;
    const size_t n = utf8.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned long cp;
        size_t extra;
        if (c < 0x80) {
            out.push_back(static_cast<wchar_t>(c));
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        size_t j = 1;
        for (; ok && j <= extra; ++j) {
            if (i + j >= n) {
                ok = false;
                break;
            }
            unsigned char d = static_cast<unsigned char>(utf8[i + j]);
            if ((d & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are invalid.
        static const unsigned long kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // A complete but forbidden sequence is skipped whole. A broken one is skipped only up
            // to the byte that broke it, which is then decoded afresh: E2 82 41 gives one U+FFFD
            // and then "A".
            i += ok ? extra + 1 : j;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits (0x3D) give D83D and lower ten (0x200)
            // give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
        i += extra + 1;
    }
    return out;
}

bool ReadWholeFile(const std::wstring &path, std::string *content) {
    content->clear();
    // Sharing for reading only makes the open fail while another handle has the file open for
    // writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = true;
    LARGE_INTEGER size;
    // Data files are small; anything beyond 16 MiB is not one of ours.
    if (!GetFileSizeEx(file, &size) || size.QuadPart > (16 << 20)) {
        ok = false;
    } else {
        content->resize(static_cast<size_t>(size.QuadPart));
        DWORD done = 0;
        // An empty file succeeds without a read. A short read counts as failure, and the size
        // limit above keeps the cast to DWORD lossless.
        if (size.QuadPart > 0 &&
            (!ReadFile(file, &(*content)[0], static_cast<DWORD>(size.QuadPart), &done, nullptr) ||
             done != static_cast<DWORD>(size.QuadPart))) {
            ok = false;
        }
    }
    CloseHandle(file);
    if (!ok) {
        // Callers never see partly read content.
        content->clear();
    }
    return ok;
}

std::wstring AsciiLower(const std::wstring &text) {
    std::wstring out(text);
    for (wchar_t &c : out) {
        // Other letters, such as "Ä", pass through unchanged.
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return out;
}

size_t CopyCut(const std::wstring &text, wchar_t *buffer, size_t capacity) {
    if (!buffer || capacity == 0) {
        return 0;
    }
    size_t count = text.size();
    if (count > capacity - 1) {
        count = capacity - 1;
        // With capacity 3, "a" followed by a surrogate pair would be cut after the pair's first
        // half, so the count drops from 2 to 1.
        if (count > 0 && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) {
            --count;
        }
    }
    text.copy(buffer, count);
    buffer[count] = L'\0';
    return count;
}

std::wstring DecimalText(long long value) {
    // The longest value takes 20 units, 19 digits and a sign. Digits are filled in from the end.
    wchar_t digits[24];
    size_t start = ARRAYSIZE(digits);
    // Negated digit by digit, so the most negative value needs no special case.
    const bool negative = value < 0;
    // The body runs at least once, so 0 gives "0". For -42 the remainders are -2 and -4, since
    // division truncates towards zero.
    do {
        const int digit = static_cast<int>(value % 10);
        digits[--start] = static_cast<wchar_t>(L'0' + (negative ? -digit : digit));
        value /= 10;
    } while (value != 0);
    if (negative) {
        digits[--start] = L'-';
    }
    return std::wstring(digits + start, ARRAYSIZE(digits) - start);
}

std::string WideToUtf8(const std::wstring &text) {
    // The conversion call rejects a length of zero, so empty text is answered here.
    if (text.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(text.size());
    // The first call only measures. With an explicit size no terminator is counted, and embedded
    // NULs are kept.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::string();
    }
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &utf8[0], length, nullptr, nullptr);
    return utf8;
}
