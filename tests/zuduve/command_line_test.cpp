#include <gtest/gtest.h>

#include "zuduve/command_line.h"

namespace {

struct LineCase {
    const wchar_t *line;
    bool silent;
    bool help;
    const wchar_t *destination;  // null: none
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, GivesTheOptions) {
    const LineCase &c = GetParam();
    CommandLineOptions o = ParseCommandLine(c.line);
    EXPECT_EQ(o.silent, c.silent) << c.line;
    EXPECT_EQ(o.help, c.help) << c.line;
    EXPECT_EQ(o.hasDestination, c.destination != nullptr) << c.line;
    if (c.destination) {
        EXPECT_EQ(o.destination, c.destination) << c.line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        LineCase{L"pkg.exe", false, false, nullptr},
        LineCase{L"\"C:\\Program Files\\pkg.exe\"", false, false, nullptr},
        LineCase{L"pkg.exe /S", true, false, nullptr},
        LineCase{L"pkg.exe /s", true, false, nullptr},
        LineCase{L"pkg.exe -S", true, false, nullptr},
        LineCase{L"pkg.exe /?", false, true, nullptr},
        LineCase{L"pkg.exe /SILENT /x /Sx", false, false, nullptr},
        // The program's own name never counts as an option.
        LineCase{L"\"C:\\x /S\\pkg.exe\"", false, false, nullptr},
        LineCase{L"pkg.exe /S /D=C:\\Firmware", true, false, L"C:\\Firmware"},
        LineCase{L"pkg.exe /D=C:\\My Firmware\\v2  ", false, false, L"C:\\My Firmware\\v2"},
        LineCase{L"pkg.exe /d=\"C:\\My Firmware\"", false, false, L"C:\\My Firmware"},
        LineCase{L"pkg.exe \"/D=C:\\My Firmware\" /S", false, false, L"C:\\My Firmware"},
        // /D= takes the rest of the line, options behind it included.
        LineCase{L"pkg.exe /D=C:\\a /S", false, false, L"C:\\a /S"},
        LineCase{L"pkg.exe /D=", false, false, nullptr},
        LineCase{L"pkg.exe /Dx=C:\\a", false, false, nullptr}));

TEST(CommandLineNull, GivesNoOptions) {
    CommandLineOptions o = ParseCommandLine(nullptr);
    EXPECT_FALSE(o.silent || o.help || o.hasDestination);
}

}  // namespace
