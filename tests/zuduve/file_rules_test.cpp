/*
 * Checks how rule text becomes file rules and how these decide what happens to a path. A table
 * case parses its text with Rules, then passes the result to ApplyFileRules with a writable path
 * and Expand for variables. The answer is 0 for a skipped file, 1 for one that goes on under its
 * path and 2 for one whose path was rewritten. Further tests cover buffer limits, the line named
 * for a malformed rule, and the wildcard matching by itself.
 */
#include <gtest/gtest.h>

#include "zuduve/file_rules.h"

namespace {

// A parse failure is recorded with its line and problem but does not stop the test, which goes on
// with whatever rules were filled in.
std::vector<FileRule> Rules(const char *content) {
    std::vector<FileRule> rules;
    DataError error;
    EXPECT_TRUE(ParseFileRules(content, &rules, &error))
        << error.line << ": " << std::string(error.problem.begin(), error.problem.end());
    return rules;
}

// Replaces the first %DESTPATH% with a fixed folder; 10 is the length of that name with both
// percent signs.
std::wstring Expand(const std::wstring &text) {
    std::wstring out = text;
    size_t at = out.find(L"%DESTPATH%");
    if (at != std::wstring::npos)
        out.replace(at, 10, L"C:\\Out");
    return out;
}

struct RuleCase {
    const char *label;
    const char *rules;
    const wchar_t *path;
    int expected;
    // Equals `path` for the answers 0 and 1, so those cases also check that the buffer stays
    // untouched.
    const wchar_t *expectedPath;
};

class FileRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(FileRules, DecideAndRewrite) {
    const RuleCase &c = GetParam();
    wchar_t path[782];
    wcscpy(path, c.path);
    EXPECT_EQ(ApplyFileRules(Rules(c.rules), L"C:\\Out\\", Expand, path, 782), c.expected);
    EXPECT_STREQ(path, c.expectedPath);
}

// Order matters: keep1.tmp fits both of the first two patterns, and keep wins by coming first. The
// quoted redirect target doubles its backslashes in the rule text, while the unquoted docs\draft\*
// does not.
const char kSample[] =
    "; sample rules\n"
    "keep     \"keep*.tmp\"\n"
    "skip     *.tmp\n"
    "skip     docs\\draft\\*\n"
    "redirect *.pdf \"%DESTPATH%\\\\manuals\\\\\"\n";

INSTANTIATE_TEST_SUITE_P(
    Table, FileRules,
    ::testing::Values(
        RuleCase{"EmptyLetsAllGoOn", "", L"C:\\Out\\fw\\a.bin", 1, L"C:\\Out\\fw\\a.bin"},
        RuleCase{"SkipByName", kSample, L"C:\\Out\\fw\\x.TMP", 0, L"C:\\Out\\fw\\x.TMP"},
        RuleCase{"FirstRuleWins", kSample, L"C:\\Out\\keep1.tmp", 1, L"C:\\Out\\keep1.tmp"},
        RuleCase{"SkipBelowDestination", kSample, L"C:\\Out\\docs\\draft\\n.txt", 0,
                 L"C:\\Out\\docs\\draft\\n.txt"},
        RuleCase{"SlashesAlike", "skip \"docs/draft/*\"\n", L"C:\\Out\\docs\\draft\\n.txt", 0,
                 L"C:\\Out\\docs\\draft\\n.txt"},
        RuleCase{"PathPatternNeedsItsFolder", kSample, L"C:\\Out\\docs\\n.txt", 1,
                 L"C:\\Out\\docs\\n.txt"},
        RuleCase{"RedirectKeepsTheName", kSample, L"C:\\Out\\fw\\guide.pdf", 2,
                 L"C:\\Out\\manuals\\guide.pdf"},
        RuleCase{"QuestionMark", "skip a?.bin\n", L"C:\\Out\\a1.bin", 0, L"C:\\Out\\a1.bin"},
        RuleCase{"QuestionMarkIsOne", "skip a?.bin\n", L"C:\\Out\\a12.bin", 1, L"C:\\Out\\a12.bin"},
        RuleCase{"NoMatch", kSample, L"C:\\Out\\fw\\a.bin", 1, L"C:\\Out\\fw\\a.bin"}),
    [](const ::testing::TestParamInfo<RuleCase> &info) { return std::string(info.param.label); });

TEST(FileRulesLimits, RedirectThatWouldNotFitLeavesThePath) {
    // The target is 3 + 800 = 803 characters, more than the 782 the buffer holds, so the file goes
    // on under its old path.
    std::string rules = "redirect * C:\\" + std::string(800, 'x') + "\n";
    wchar_t path[782] = L"C:\\Out\\a.bin";
    path[781] = L'\0';
    wchar_t guard = path[781];
    EXPECT_EQ(ApplyFileRules(Rules(rules.c_str()), L"C:\\Out", Expand, path, 782), 1);
    EXPECT_STREQ(path, L"C:\\Out\\a.bin");
    EXPECT_EQ(path[781], guard);
}

TEST(FileRulesLimits, UnterminatedBufferIsReadOnlyToItsEnd) {
    wchar_t path[8];
    // All eight elements are letters with no terminator, so the size argument alone marks the end.
    for (wchar_t &c : path) c = L'a';
    EXPECT_EQ(ApplyFileRules(Rules("skip b*\n"), L"C:\\Out", Expand, path, 8), 1);
}

struct RuleError {
    const char *content;
    int line;
};

TEST(FileRulesErrors, NameTheLine) {
    RuleError cases[] = {
        {"ignore *.tmp\n", 1},   {"; ok\nskip\n", 2}, {"skip a b\n", 1},
        {"redirect *.pdf\n", 1}, {"skip \"\"\n", 1},  {"skip \"open\n", 1},
    };
    for (const RuleError &c : cases) {
        std::vector<FileRule> rules;
        DataError error;
        EXPECT_FALSE(ParseFileRules(c.content, &rules, &error)) << c.content;
        EXPECT_EQ(error.file, L"qkfprop.dat");
        EXPECT_EQ(error.line, c.line) << c.content;
        EXPECT_FALSE(error.problem.empty());
    }
}

TEST(Wildcards, MatchWithoutCase) {
    EXPECT_TRUE(MatchesPattern(L"*", L""));
    EXPECT_TRUE(MatchesPattern(L"*.BIN", L"a.bin"));
    // The stars take XX and YY. Without the final c the next check fails, because the pattern has
    // to cover the whole text.
    EXPECT_TRUE(MatchesPattern(L"a*b*c", L"aXXbYYc"));
    EXPECT_FALSE(MatchesPattern(L"a*b*c", L"aXXbYY"));
    EXPECT_FALSE(MatchesPattern(L"?", L""));
}

}  // namespace
