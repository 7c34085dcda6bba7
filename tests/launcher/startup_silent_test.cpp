// The start-up program's reading of /S, for the boxes before the runtime
// library is loaded: it must agree with the library's command line.
#include <gtest/gtest.h>

#include <string>

#include "launcher/startup_silent.h"

namespace {

TEST(StartupSilent, ReadsSAsTheLibraryDoes) {
    const struct {
        const wchar_t *line;
        bool silent;
    } cases[] = {
        {L"pkg.exe", false},
        {L"pkg.exe /S", true},
        {L"pkg.exe -s", true},
        {L"pkg.exe /O=skip /LOG=x.log /S", true},
        {L"pkg.exe \"/S\"", true},
        {L"\"C:\\x /S\\pkg.exe\"", false},
        {L"\"C:\\x\\pkg.exe\" /S", true},
        {L"pkg.exe /SILENT /Sx /x", false},
        {L"pkg.exe /D=C:\\fw /S", false},
        {L"pkg.exe /S /D=C:\\fw", true},
        {L"pkg.exe \"/D=C:\\a b\" /S", false},
        {L"pkg.exe \"/LOG=C:\\a b\\c.log\" /S", true},
        {L"pkg.exe /LOG=\"C:\\a /S b.log\"", false},
        {L"pkg.exe /LOG=\"C:\\a b.log\" /S", true},
        {L"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.line)));
        EXPECT_EQ(CommandLineAsksSilent(c.line), c.silent);
    }
    EXPECT_FALSE(CommandLineAsksSilent(nullptr));
}

}  // namespace
