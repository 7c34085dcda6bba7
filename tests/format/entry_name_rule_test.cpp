#include "format/entry_name_rule.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

struct NameCase {
    const char *name;  // ASCII, asked as UTF-8 and as UTF-16
    bool unsafe;
};

// Names Windows would write outside the folder or into a stream, beside
// look-alikes it writes inside.
const NameCase kNameCases[] = {
    {"a.bin", false},
    {"qkdlg.dat", false},
    {"fw/a/b.bin", false},
    {"sub\\file", false},
    {"..a.bin", false},
    {"a..b/c", false},
    {"./a.bin", false},
    {"a/./b", false},
    {"...x", false},
    {"..", true},
    {"../a.bin", true},
    {"a/../../b", true},
    {"a\\..\\b", true},
    {"a/..", true},
    // Windows drops trailing dots and blanks: these act as "..".
    {"...", true},
    {"a/.. /b", true},
    {"a/.../b", true},
    {"a/. ./b", true},
    {"/a.bin", true},
    {"\\a.bin", true},
    {"\\\\server\\share", true},
    {"C:a.bin", true},
    {"C:/a.bin", true},
    {"C:\\a.bin", true},
    {"a.bin:stream", true},
    {"a/b:c", true},
};

// Windows opens a device for these names, whatever the extension.
const NameCase kDeviceCases[] = {
    {"NUL", true},          {"fw/NUL", true},      {"fw/nul", true},         {"fw/COM1.bin", true},
    {"fw/com9", true},      {"LPT1/a.bin", true},  {"fw/lpt5.tar.gz", true}, {"CON", true},
    {"prn.txt", true},      {"Aux.bin", true},     {"fw/NUL .bin", true},    {"fw/nul.", true},
    {"CONIN$", true},       {"conout$.txt", true}, {"fw/NULL", false},       {"fw/COM0", false},
    {"fw/COM10", false},    {"fw/LPT", false},     {"fw/xNUL.bin", false},   {"fw/NULx.bin", false},
    {"CONSOLE.bin", false}, {"fw/a.NUL", false},   {"COM", false},
};

// Windows strips trailing dots and blanks: "a. " and "a" are one file.
const NameCase kEndingCases[] = {
    {"a.", true},        {"a ", true},        {"a. ", true},        {"fw./b.bin", true},
    {"fw /b.bin", true}, {"fw/b.bin.", true}, {"fw/b.bin  ", true}, {"a/b../c", true},
    {"a b.bin", false},  {" a.bin", false},   {".hidden", false},   {"a.b.c", false},
};

// Characters Windows never allows in a name; "*" and "?" would also match
// other files in a search.
const NameCase kCharacterCases[] = {
    {"fw/*.bin", true},
    {"fw/?.bin", true},
    {"a<b", true},
    {"a>b", true},
    {"a\"b", true},
    {"a|b", true},
    {"a\tb", true},
    {"a\x01"
     "b",
     true},
    {"a\x1F"
     "b",
     true},
    {"a#b%c%.bin", false},
    {"a[1]{2}.bin", false},
    {"a+b=c,d;e'f.bin", false},
};

void ExpectTable(const NameCase *begin, const NameCase *end) {
    for (const NameCase *c = begin; c < end; ++c) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c->name)));
        const std::string narrow = c->name;
        const std::wstring wide(narrow.begin(), narrow.end());
        EXPECT_EQ(IsUnsafeEntryName(narrow.c_str()), c->unsafe);
        EXPECT_EQ(IsUnsafeEntryName(wide.c_str()), c->unsafe);
    }
}

TEST(EntryNameRule, Table) {
    ExpectTable(std::begin(kNameCases), std::end(kNameCases));
}

TEST(EntryNameRule, DeviceNames) {
    ExpectTable(std::begin(kDeviceCases), std::end(kDeviceCases));
}

TEST(EntryNameRule, TrailingDotsAndBlanks) {
    ExpectTable(std::begin(kEndingCases), std::end(kEndingCases));
}

TEST(EntryNameRule, CharactersWindowsForbids) {
    ExpectTable(std::begin(kCharacterCases), std::end(kCharacterCases));
}

// Windows takes superscript 1, 2 and 3 as port numbers too.
TEST(EntryNameRule, PortsWithSuperscriptDigits) {
    const struct {
        const char *utf8;
        const wchar_t *utf16;
        bool unsafe;
    } cases[] = {
        {"fw/COM\xC2\xB9", L"fw/COM\u00B9", true},
        {"fw/lpt\xC2\xB2.bin", L"fw/lpt\u00B2.bin", true},
        {"COM\xC2\xB3", L"COM\u00B3", true},
        {"fw/COM\xC2\xB4", L"fw/COM\u00B4", false},  // an acute accent
        {"fw/COM\xC2\xB9x", L"fw/COM\u00B9x", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.utf8)));
        EXPECT_EQ(IsUnsafeEntryName(c.utf8), c.unsafe);
        EXPECT_EQ(IsUnsafeEntryName(c.utf16), c.unsafe);
    }
}

// Bytes of other characters never look like a separator, dot or colon.
TEST(EntryNameRule, NonAsciiCharactersAreOrdinary) {
    EXPECT_FALSE(IsUnsafeEntryName("\xC3\xA4/\xE2\x80\xA6"));  // "ä/…"
    EXPECT_FALSE(IsUnsafeEntryName(L"\u00E4/\u2026"));
    EXPECT_FALSE(IsUnsafeEntryName(L"\uFF0E\uFF0E/x"));  // full-width dots
}

}  // namespace
