#include "format/entry_name_rule.h"

#include <gtest/gtest.h>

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
    {"a/b../c", false},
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

TEST(EntryNameRule, Table) {
    for (const NameCase &c : kNameCases) {
        SCOPED_TRACE(c.name);
        const std::string narrow = c.name;
        const std::wstring wide(narrow.begin(), narrow.end());
        EXPECT_EQ(IsUnsafeEntryName(narrow.c_str()), c.unsafe);
        EXPECT_EQ(IsUnsafeEntryName(wide.c_str()), c.unsafe);
    }
}

// Bytes of other characters never look like a separator, dot or colon.
TEST(EntryNameRule, NonAsciiCharactersAreOrdinary) {
    EXPECT_FALSE(IsUnsafeEntryName("\xC3\xA4/\xE2\x80\xA6"));  // "ä/…"
    EXPECT_FALSE(IsUnsafeEntryName(L"\u00E4/\u2026"));
    EXPECT_FALSE(IsUnsafeEntryName(L"\uFF0E\uFF0E/x"));  // full-width dots
}

}  // namespace
