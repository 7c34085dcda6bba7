// The destination as the extraction uses it: resolved against the folder
// the package started in, and never inside the staging folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/buffers.h"
#include "wizard/destination.h"

namespace {

// Exact string compares, so separators, dots and the drive letter must come out normalised. A
// rooted path keeps the root of the start folder, which for a share is server plus share:
// \Firmware from \\server\share\dir gives \\server\share\Firmware. A drive without a backslash
// uses the start folder when the drives match, ignoring case, so c:fw gives C:\work\fw; for
// another drive the root is taken and D:fw gives D:\fw.
TEST(Destination, RelativeFoldersAreResolvedAgainstTheStartFolder) {
    const struct {
        const wchar_t *folder;
        const wchar_t *start;
        const wchar_t *resolved;
    } cases[] = {
        {L"Firmware", L"C:\\work", L"C:\\work\\Firmware"},
        {L".\\Firmware", L"C:\\work", L"C:\\work\\Firmware"},
        {L"..\\Firmware", L"C:\\work\\sub", L"C:\\work\\Firmware"},
        {L"a/b/../c", L"C:\\work", L"C:\\work\\a\\c"},
        {L".", L"C:\\work", L"C:\\work"},
        {L"\\Firmware", L"C:\\work\\sub", L"C:\\Firmware"},
        {L"\\Firmware", L"\\\\server\\share\\dir", L"\\\\server\\share\\Firmware"},
        {L"C:fw", L"C:\\work", L"C:\\work\\fw"},
        {L"c:fw", L"C:\\work", L"C:\\work\\fw"},
        {L"D:fw", L"C:\\work", L"D:\\fw"},
        {L"D:\\fw", L"C:\\work", L"D:\\fw"},
        {L"D:/fw/./x", L"C:\\work", L"D:\\fw\\x"},
        {L"\\\\server\\share\\fw", L"C:\\work", L"\\\\server\\share\\fw"},
        // Taken as typed: nothing in the text is a variable or a text key.
        {L"%TEMP%", L"C:\\work", L"C:\\work\\%TEMP%"},
        {L"D:\\Firmware\\#Stop", L"C:\\work", L"D:\\Firmware\\#Stop"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.folder)));
        wchar_t resolved[kPathCapacity];
        ASSERT_TRUE(ResolveDestination(c.folder, c.start, resolved));
        EXPECT_EQ(std::wstring(resolved), c.resolved);
    }
}

// A name of kPathCapacity characters leaves no room for the terminating null, even before the
// start folder is put in front. The buffer is deliberately left uninitialised: finding an empty
// string in it shows that the failing call wrote one.
TEST(Destination, AFolderThatDoesNotFitIsRefused) {
    const std::wstring tooLong(kPathCapacity, L'x');
    wchar_t resolved[kPathCapacity];
    EXPECT_FALSE(ResolveDestination(tooLong.c_str(), L"C:\\work", resolved));
    EXPECT_EQ(resolved[0], L'\0');
}

// The folder may be given with or without its trailing backslash. A match has to end at a path
// separator: qk0000ABCDE begins with qk0000ABCD but is a sibling, not a child. A parent is not
// inside its child, and an empty folder contains nothing, so an unset folder cannot make a path
// count as inside.
TEST(Destination, InsideMeansTheFolderOrBelowItWithoutCase) {
    const struct {
        const wchar_t *path;
        const wchar_t *folder;
        bool inside;
    } cases[] = {
        {L"C:\\T\\qk0000ABCD", L"C:\\T\\qk0000ABCD\\", true},
        {L"C:\\T\\qk0000ABCD\\fw", L"C:\\T\\qk0000ABCD\\", true},
        {L"c:\\t\\QK0000abcd\\fw", L"C:\\T\\qk0000ABCD", true},
        {L"C:\\T\\qk0000ABCDE", L"C:\\T\\qk0000ABCD\\", false},
        {L"C:\\T", L"C:\\T\\qk0000ABCD\\", false},
        {L"D:\\T\\qk0000ABCD", L"C:\\T\\qk0000ABCD\\", false},
        {L"C:\\anything", L"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(IsInsideFolder(c.path, c.folder), c.inside);
    }
}

}  // namespace
