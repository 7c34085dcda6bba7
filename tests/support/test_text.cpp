/*
 * Converts between UTF-8 and UTF-16 and builds text file access on the byte helpers. Each
 * conversion calls the system twice, first for the length and then for the text.
 */
#include "tests/support/test_text.h"

#include <windows.h>

#include "tests/support/file_bytes.h"

std::wstring Widen(const std::string &utf8) {
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty()) {
        return std::wstring();
    }
    // The length is passed explicitly, so embedded null characters survive and no terminator is
    // counted.
    int units =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(units, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], units);
    return text;
}

std::string Narrow(const std::wstring &text) {
    if (text.empty()) {
        return std::string();
    }
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string utf8(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], bytes,
                        nullptr, nullptr);
    return utf8;
}

std::wstring ReadUtf8File(const std::wstring &path) {
    return Widen(FileBytes(path));
}

void WriteUtf8File(const std::wstring &path, const std::wstring &text) {
    WriteFileBytes(path, Narrow(text));
}
