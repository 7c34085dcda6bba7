// Expansion of references and text keys, and the store's overrides.
#include <gtest/gtest.h>

#include <map>

#include "zuduve/command_line.h"
#include "zuduve/expand.h"
#include "zuduve/runtime_state.h"
#include "zuduve/text_utf.h"

namespace {

// Serves ExpandText from two maps, so expansion is tested without the store and its process-wide
// state. Both lookups leave the output untouched when they return false.
class TableSource : public ExpansionSource {
  public:
    std::map<std::wstring, std::wstring> variables;
    std::map<std::wstring, std::wstring> texts;  // lower-case keys

    bool FindVariable(const std::wstring &name, std::wstring *value) const override {
        auto it = variables.find(name);
        if (it == variables.end())
            return false;
        *value = it->second;
        return true;
    }
    // Folds no case itself, so "#FOLDERWARNING" finds folderwarning only if ExpandText lowers the
    // key before asking.
    bool FindText(const std::wstring &key, std::wstring *text) const override {
        auto it = texts.find(key);
        if (it == texts.end())
            return false;
        *text = it->second;
        return true;
    }
};

// Besides ordinary values it holds traps: SELF, PING with PONG, and the loop text refer back to
// themselves, CURFILE contains a lone percent sign, and d is set in lower case so that %D% must
// stay unknown.
TableSource Source() {
    TableSource s;
    s.variables = {
        {L"QKSFXPATH", L"C:\\T\\qk0000ABCD\\"},
        {L"SELLANG", L"English"},
        {L"QKWELCRTF", L"%QKSFXPATH%\\qkwelc%SELLANG%.md"},
        {L"EXTNAME", L"fw/a.bin"},
        {L"QKEXTTEXT", L"#Extracting"},
        {L"CURFILE", L"C:\\Out\\100%.bin"},
        {L"CURFILENAME", L"100%.bin"},
        {L"SELF", L"<%SELF%>"},
        {L"PING", L"%PONG%"},
        {L"PONG", L"%PING%"},
        {L"EMPTY", L""},
        {L"HASH", L"#Location"},
        {L"d", L"DEE"},
    };
    s.texts = {
        {L"extracting", L"Extracting %EXTNAME%..."},
        {L"location", L"Location:"},
        {L"bytes", L"bytes"},
        {L"modified", L"modified:"},
        {L"folderwarning", L"You must specify a destination folder before continuing!"},
        {L"loop", L"#Loop!"},
    };
    return s;
}

struct ExpansionCase {
    const wchar_t *input;
    const wchar_t *expected;
};

class Expansion : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(Expansion, GivesTheExpectedText) {
    TableSource source = Source();
    EXPECT_EQ(ExpandText(GetParam().input, source), GetParam().expected);
}

// A percent sign that opens no known reference is copied alone, and the scan goes on right behind
// it. So in "%NOSUCH%SELLANG%" the second sign can still open SELLANG, which gives
// "%NOSUCHEnglish", and "%%SELLANG%%" keeps one sign on either side of English.
INSTANTIATE_TEST_SUITE_P(
    Table, Expansion,
    ::testing::Values(
        ExpansionCase{L"", L""}, ExpansionCase{L"plain text", L"plain text"},
        ExpansionCase{L"%SELLANG%", L"English"},
        // Nested references; the doubled backslash stays for the page to mend.
        ExpansionCase{L"%QKWELCRTF%", L"C:\\T\\qk0000ABCD\\\\qkwelcEnglish.md"},
        // A key's text is expanded again, with the entry of the moment.
        ExpansionCase{L"%QKEXTTEXT%", L"Extracting fw/a.bin..."},
        ExpansionCase{L"#Location %CURFILE%", L"Location: C:\\Out\\100%.bin"},
        ExpansionCase{L"#FolderWarning",
                      L"You must specify a destination folder before continuing!"},
        ExpansionCase{L"#folderwarning",
                      L"You must specify a destination folder before continuing!"},
        ExpansionCase{L"#FOLDERWARNING",
                      L"You must specify a destination folder before continuing!"},
        ExpansionCase{L"%HASH%", L"Location:"},
        // Unknown names and keys stay as written.
        ExpansionCase{L"%NOSUCH%", L"%NOSUCH%"},
        ExpansionCase{L"#NoSuchKey here", L"#NoSuchKey here"},
        ExpansionCase{L"a # b #1", L"a # b #1"},
        // Percent signs that open no reference.
        ExpansionCase{L"%lld", L"%lld"},
        ExpansionCase{L"%02d/%02d/%d %02d:%02d", L"%02d/%02d/%d %02d:%02d"},
        ExpansionCase{L"100%.bin", L"100%.bin"}, ExpansionCase{L"%", L"%"},
        ExpansionCase{L"%%", L"%%"}, ExpansionCase{L"50% of %SELLANG%", L"50% of English"},
        ExpansionCase{L"%%SELLANG%%", L"%English%"}, ExpansionCase{L"%EMPTY%", L""},
        // Names match exactly: "%d" is a format field unless "d" is set.
        ExpansionCase{L"%D%", L"%D%"}, ExpansionCase{L"%NOSUCH%SELLANG%", L"%NOSUCHEnglish"},
        // The whole overwrite template: only the name and the keys change.
        ExpansionCase{L"%CURFILENAME% (%lld #Bytes), #Modified %02d/%02d/%d %02d:%02d",
                      L"100%.bin (%lld bytes), modified: %02d/%02d/%d %02d:%02d"}));

TEST(ExpansionLimits, CyclesEndAndKeepTheInnermostReference) {
    TableSource source = Source();
    std::wstring self = ExpandText(L"%SELF%", source);
    // %SELF% is six characters long and each round puts one < before it and one > behind it. The
    // equation holds when exactly kMaxExpansionDepth characters follow the reference that is left.
    EXPECT_EQ(self.find(L"%SELF%"), self.size() - 6 - static_cast<size_t>(kMaxExpansionDepth));
    EXPECT_EQ(self.substr(0, 3), L"<<<");
    std::wstring pingPong = ExpandText(L"%PING%", source);
    // Which of the two names remains depends on whether the depth limit is odd or even, so both
    // are accepted.
    EXPECT_TRUE(pingPong == L"%PING%" || pingPong == L"%PONG%")
        << std::string(pingPong.begin(), pingPong.end());
    std::wstring loop = ExpandText(L"#Loop", source);
    // Each round turns #Loop into #Loop!, so only marks at the end are added and the key stays in
    // front.
    EXPECT_EQ(loop.substr(0, 5), L"#Loop");
}

TEST(ExpansionLimits, ValuesThatDoubleAreCut) {
    TableSource source = Source();
    // Each reference becomes four, so three rounds make 64. The depth limit alone would not keep
    // the result small; the length limit has to.
    source.variables[L"GROW"] = L"%GROW%%GROW%%GROW%%GROW%x";
    EXPECT_LE(ExpandText(L"%GROW%", source).size(), kMaxExpansionLength);
}

TEST(CopyCut, NeverSplitsASurrogatePair) {
    wchar_t buffer[4];
    std::wstring text = L"ab\xD83D\xDE00";
    // A buffer of 4 has room for three units and the terminator. The third unit would be the first
    // half of the pair, so the cut moves back to 2.
    EXPECT_EQ(CopyCut(text, buffer, 4), 2u);
    EXPECT_STREQ(buffer, L"ab");
    // With room for the terminator alone, nothing is copied but the buffer is still ended.
    EXPECT_EQ(CopyCut(L"abc", buffer, 1), 0u);
    EXPECT_STREQ(buffer, L"");
}

// A rejected sequence gives one U+FFFD as a whole, not one for each byte: the two overlong bytes
// and the three bytes of the surrogate each yield a single character.
TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
    struct {
        const char *bytes;
        const wchar_t *expected;
    } cases[] = {
        {"plain", L"plain"},
        {"\xC3\xA9t\xC3\xA9", L"\x00E9t\x00E9"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
        {"a\xFFz", L"a\xFFFDz"},
        {"\xC3", L"\xFFFD"},
        {"\xC0\xAF", L"\xFFFD"},      // overlong
        {"\xED\xA0\x80", L"\xFFFD"},  // a surrogate
    };
    for (auto &c : cases) {
        EXPECT_EQ(Utf8ToWide(c.bytes), c.expected) << c.bytes;
    }
}

// The reverse direction joins D83D and DE00 into one sequence of four bytes. A half without its
// partner becomes EF BF BD, the UTF-8 form of U+FFFD.
TEST(Utf8, FromUtf16PairsBecomeOneCharacterAndLoneHalvesReplacements) {
    struct {
        const wchar_t *text;
        const char *expected;
    } cases[] = {
        {L"", ""},
        {L"plain %d #Back", "plain %d #Back"},
        {L"\x00E9t\x00E9", "\xC3\xA9t\xC3\xA9"},
        {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {L"a\xD83Dz", "a\xEF\xBF\xBDz"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(WideToUtf8(c.text), c.expected) << c.expected;
    }
}

// The store with the command line's overrides.
class Store : public ::testing::Test {
  protected:
    // Variables and command line options outlive a test, so they are cleared on both sides of it.
    void SetUp() override { ResetRuntimeState(); }
    void TearDown() override { ResetRuntimeState(); }
};

// DESTPATH holds the reference itself, so it follows a later change of DLGSELPATH without being
// set again. GetVariable returns the stored text, ExpandExpression the current value.
TEST_F(Store, KeepsValuesUnexpandedUntilEvaluated) {
    SetVariable(L"DESTPATH", L"%DLGSELPATH%");
    SetVariable(L"DLGSELPATH", L"C:\\one");
    EXPECT_EQ(ExpandExpression(L"%DESTPATH%"), L"C:\\one");
    SetVariable(L"DLGSELPATH", L"C:\\two");
    EXPECT_EQ(ExpandExpression(L"%DESTPATH%"), L"C:\\two");
    std::wstring raw;
    ASSERT_TRUE(GetVariable(L"DESTPATH", &raw));
    EXPECT_EQ(raw, L"%DLGSELPATH%");
    EXPECT_FALSE(SetVariable(L"", L"x"));
}

// The option is applied before the program sets SILENT and still wins over the later call.
TEST_F(Store, SilentOptionHoldsAgainstTheProgram) {
    ApplyCommandLine(ParseCommandLine(L"pkg.exe /S"));
    SetVariable(L"SILENT", L"0");
    EXPECT_EQ(ExpandExpression(L"%SILENT%"), L"1");
}

// /D= stands in for the program's default only. The second SetVariable carries the user's choice
// on the page and must get through, or the option would undo it.
TEST_F(Store, DestinationOptionReplacesOnlyTheFirstValue) {
    ApplyCommandLine(ParseCommandLine(L"pkg.exe /D=D:\\My Firmware"));
    SetVariable(L"DESTPATH", L"%MYDOCDIR%");
    EXPECT_EQ(ExpandExpression(L"%DESTPATH%"), L"D:\\My Firmware");
    SetVariable(L"DLGSELPATH", L"E:\\chosen");
    SetVariable(L"DESTPATH", L"%DLGSELPATH%");
    EXPECT_EQ(ExpandExpression(L"%DESTPATH%"), L"E:\\chosen");
}

// Help wins over /S: SILENT reads 0 even though both the command line and the package ask for 1.
TEST_F(Store, HelpOptionKeepsPagesFromRunningSilently) {
    ApplyCommandLine(ParseCommandLine(L"pkg.exe /S /?"));
    SetVariable(L"SILENT", L"1");
    EXPECT_EQ(ExpandExpression(L"%SILENT%"), L"0");
    EXPECT_TRUE(PagesCancelledByHelp());
}

// Text a user typed stays as typed wherever it is referenced.
TEST_F(Store, LiteralValuesAreNeverExpandedAgain) {
    SetVariable(L"TEMPNAME", L"expanded");
    // The last argument marks the value as literal. It is inserted through DESTPATH as it stands,
    // so neither %TEMPNAME% nor #Stop inside it is resolved. The mark belongs to this value and is
    // gone once the variable is set again without it.
    SetVariable(L"DLGSELPATH", L"D:\\%TEMPNAME%\\#Stop", true);
    SetVariable(L"DESTPATH", L"%DLGSELPATH%");
    EXPECT_EQ(ExpandExpression(L"%DESTPATH%\\a.bin"), L"D:\\%TEMPNAME%\\#Stop\\a.bin");
    // A later plain value is expanded again.
    SetVariable(L"DLGSELPATH", L"D:\\%TEMPNAME%");
    EXPECT_EQ(ExpandExpression(L"%DESTPATH%"), L"D:\\expanded");
}

TEST_F(Store, DestinationOptionIsTakenLiterally) {
    // TEMPNAME gets a value afterwards, which would show up in the folder if the option's text
    // were expanded.
    ApplyCommandLine(ParseCommandLine(L"pkg.exe /S /D=D:\\%TEMPNAME%\\fw"));
    SetVariable(L"TEMPNAME", L"expanded");
    SetVariable(L"DESTPATH", L"%MYDOCDIR%");
    EXPECT_EQ(ExpandExpression(L"%DESTPATH%"), L"D:\\%TEMPNAME%\\fw");
}

TEST_F(Store, OverwriteOptionHoldsAgainstThePackage) {
    const struct {
        const wchar_t *line;
        const wchar_t *answer;
    } cases[] = {
        {L"pkg.exe /S /O=skip", L"skip"},
        {L"pkg.exe /S -o=Skip", L"skip"},
        {L"pkg.exe /S /O=overwrite", L"overwrite"},
        // Anything else leaves the package's answer.
        {L"pkg.exe /S /O=ask", L"package"},
        {L"pkg.exe /S /O=", L"package"},
        {L"pkg.exe /S", L"package"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.line)));
        // An override from the row before would otherwise still hold and answer for rows that
        // expect the package's own value.
        ResetRuntimeState();
        ApplyCommandLine(ParseCommandLine(c.line));
        SetVariable(L"SILENTOVERWRITE", L"package");
        EXPECT_EQ(ExpandExpression(L"%SILENTOVERWRITE%"), c.answer);
    }
}

TEST_F(Store, WithoutOptionsTheProgramDecides) {
    ApplyCommandLine(ParseCommandLine(L"\"C:\\dl\\pkg.exe\" /unknown -x"));
    SetVariable(L"SILENT", L"0");
    SetVariable(L"DESTPATH", L"%MYDOCDIR%");
    EXPECT_EQ(ExpandExpression(L"%SILENT%"), L"0");
    // The test sets no MYDOCDIR, so the store has to supply it; only the fact that it resolves is
    // checked.
    EXPECT_NE(ExpandExpression(L"%DESTPATH%"), L"%MYDOCDIR%");
    EXPECT_FALSE(PagesCancelledByHelp());
}

}  // namespace
