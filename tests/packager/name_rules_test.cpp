// Entry names the start-up program can write below its destination, and
// the command line's exit codes.
#include "gtest/gtest.h"
#include "packager/name_rules.h"
#include "packager_fixtures.h"

namespace qkpack_test {
namespace {

// Drives three sets of rules through tables of cases: which entry names pass, which names would
// collide, and what the command line returns. Names go straight to CheckEntryName and
// FindNameClashes, where an empty result means no objection, while command lines go through
// RunQkpack, which gives back an exit code and the output to search. The checks are EXPECTs, so
// one failing row does not stop the rows after it.
TEST(NameRulesTest, AcceptsOrRefusesNames) {
    const struct {
        std::string name;
        bool accepted;
    } cases[] = {
        {"controller/app.bin", true},
        {"a b/c-d_e.1.2", true},
        {"gr\xC3\xBC\xC3\x9F"
         "e/\xE2\x82\xAC.txt",
         true},
        {std::string(258, 'x'), true},
        {std::string(259, 'x'), false},
        // Four UTF-8 bytes, two UTF-16 units: the limit counts units.
        {std::string(256, 'x') + "\xF0\x9F\x98\x80", true},
        {std::string(257, 'x') + "\xF0\x9F\x98\x80", false},
        {"", false},
        {"/etc/passwd", false},
        {"../outside", false},
        {"a/../../outside", false},
        {"a/./b", false},
        {"a//b", false},
        {"a\\..\\b", false},
        {"C:/x", false},
        {"a/b?", false},
        {"a/nul", false},
        {"a/COM1.txt", false},
        {"a/com10.txt", true},
        {"a/trailing ", false},
        {"a\x01"
         "b",
         false},
        {"\xC0\xAF", false},  // overlong "/"
    };
    for (const auto &c : cases) {
        // A refused name needs only a non-empty answer here; the wording is not compared. At the
        // limit, 256 letters plus the four-byte character make 258 units and pass, though they
        // take 260 bytes, while 257 letters plus it make 259 and fail.
        EXPECT_EQ(qkpack::CheckEntryName(c.name).empty(), c.accepted) << c.name;
    }
}

TEST(NameRulesTest, FindsNamesThatMeetOnWindows) {
    const struct {
        std::vector<std::string> names;
        // Runs parallel to names: folders[i] tells whether names[i] is a folder. A file "a"
        // clashes with "a/b", a folder "a" does not.
        std::vector<bool> folders;
        size_t clashes;
    } cases[] = {
        {{"a/x.bin", "a/y.bin"}, {false, false}, 0},
        {{"a/X.bin", "A/x.BIN"}, {false, false}, 1},
        {{"a", "a/b"}, {false, false}, 1},
        {{"a", "a/b"}, {true, false}, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qkpack::FindNameClashes(c.names, c.folders).size(), c.clashes) << c.names[0];
    }
}

TEST(CommandLineTest, ExitCodes) {
    const struct {
        std::vector<std::string> args;
        // 2 stands for a command line that is refused as such, 1 for a well-formed command that
        // fails, such as a package that cannot be opened.
        int exitCode;
        const char *output;
    } cases[] = {
        {{"--help"}, 0, "usage: qkpack"},
        {{"pack", "--help"}, 0, "usage: qkpack"},
        {{}, 2, "no command given"},
        {{"unpack"}, 2, "unknown command unpack"},
        {{"pack", "--stub", "s.exe"}, 2, "--payload is required"},
        {{"pack", "--bogus"}, 2, "unknown option --bogus"},
        {{"verify"}, 2, "name exactly one package"},
        {{"sign", "--cert", "c.pem", "p.exe"}, 2, "either --cert with --key, or --pkcs12"},
        {{"verify", "/nonexistent/package.exe"}, 1, "cannot open"},
    };
    for (const auto &c : cases) {
        const QkpackRun run = RunQkpack(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    }
    EXPECT_EQ(RunQkpack({"verify", "x.exe"}, "yesterday").exitCode, 1);
}

}  // namespace
}  // namespace qkpack_test
