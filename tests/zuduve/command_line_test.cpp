/*
 * Runs ParseCommandLine over two tables of complete command lines, one for the switches and the
 * destination, one for the values of options, and then over a null line. Each row begins with the
 * program's name, because the parser has to step over that word itself. The parsed options are
 * compared field by field, so a row also proves which options must stay unset.
 */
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
    // A null in the row demands hasDestination to be false, so "/D=" with nothing behind it is no
    // destination at all, not an empty one.
    EXPECT_EQ(o.hasDestination, c.destination != nullptr) << c.line;
    if (c.destination) {
        EXPECT_EQ(o.destination, c.destination) << c.line;
    }
}

// A switch must match as a whole word, in either case, after a slash or a dash. Quotes around the
// whole option end the value at the closing quote, yet the rest of the line is still used up: with
// "/D=C:\My Firmware" quoted and /S behind it, silent stays false. Blanks at the end of an
// unquoted folder are dropped.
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
        LineCase{L"pkg.exe /Dx=C:\\a", false, false, nullptr},
        // A quoted part keeps a word together, blanks and all.
        LineCase{L"pkg.exe /LOG=\"C:\\a /S b.log\"", false, false, nullptr},
        LineCase{L"pkg.exe /LOG=\"C:\\a b.log\" /S", true, false, nullptr}));

// The answer is recognised in any case and handed on in lower case, so OVERWRITE gives overwrite.
// Unlike /D=, /LOG= takes one word only, which may hold quoted blanks.
TEST(CommandLineValues, OverwriteAnswerAndLogFile) {
    const struct {
        const wchar_t *line;
        const wchar_t *overwrite;
        const wchar_t *log;
        const wchar_t *destination;
    } cases[] = {
        {L"pkg.exe /O=skip", L"skip", L"", L""},
        {L"pkg.exe -o=OVERWRITE", L"overwrite", L"", L""},
        {L"pkg.exe /O=sometimes", L"", L"", L""},
        {L"pkg.exe /O", L"", L"", L""},
        {L"pkg.exe /LOG=C:\\run.log", L"", L"C:\\run.log", L""},
        {L"pkg.exe /log=run.log /S", L"", L"run.log", L""},
        {L"pkg.exe /LOG=\"C:\\my logs\\run.log\" /S", L"", L"C:\\my logs\\run.log", L""},
        {L"pkg.exe \"/LOG=C:\\my logs\\run.log\"", L"", L"C:\\my logs\\run.log", L""},
        {L"pkg.exe /LOGS=x", L"", L"", L""},
        // /D= takes the rest of the line: options behind it are part of the folder.
        {L"pkg.exe /O=skip /LOG=a.log /D=C:\\fw", L"skip", L"a.log", L"C:\\fw"},
        {L"pkg.exe /D=C:\\fw /O=skip", L"", L"", L"C:\\fw /O=skip"},
    };
    for (const auto &c : cases) {
        // The expectations below do not print the line themselves, so the trace tells which row
        // failed.
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.line)));
        CommandLineOptions o = ParseCommandLine(c.line);
        EXPECT_EQ(o.overwriteAnswer, c.overwrite);
        EXPECT_EQ(o.logPath, c.log);
        EXPECT_EQ(o.destination, c.destination);
    }
}

TEST(CommandLineNull, GivesNoOptions) {
    CommandLineOptions o = ParseCommandLine(nullptr);
    EXPECT_FALSE(o.silent || o.help || o.hasDestination);
}

}  // namespace
