// The package description: every mistake with its exact message and
// position, and what a good description resolves to.
#include <filesystem>

#include "gtest/gtest.h"
#include "packager/description_values.h"
#include "packager/package_description.h"
#include "packager/tool_runner.h"
#include "packager_fixtures.h"

namespace qkpack_test {
namespace {

// A folder with what the descriptions below may name.
class DescriptionTest : public ::testing::Test {
  protected:
    // Runs before each test, on a fixture object of its own, so no test sees a description or file
    // left by another.
    void SetUp() override {
        root_ = scratch_.path();
        // Several tests count on this tree. The defaults test expects exactly four payload files,
        // a.exe stands where an output must not go, and empty.dat is there to be refused in a
        // solid group. In latin1.md the byte E9 would open a three-byte UTF-8 sequence, but a
        // newline follows it.
        WriteTree(root_, {{"payload/a.bin", Filler(300, 1, true)},
                          {"payload/docs/b.txt", Text("b")},
                          {"payload/empty.dat", {}},
                          {"payload/a.exe", Text("an older build")},
                          {"good.ico", MakeIcon({{16, false}, {32, false}, {256, true}})},
                          {"text.ico", Text("not an icon")},
                          {"header.png", MakePng(55, 55)},
                          {"welcome.md", Text("Welcome\n")},
                          {"latin1.md", Bytes{'c', 0xE9, '\n'}}});
        // The signature takes 8 bytes and the IHDR chunk 25, so with IDAT next its length and type
        // fill 33 to 40 and its data starts at 41. Flipping byte 50 leaves the stored CRC as it
        // was, which is the mismatch the damaged picture case expects.
        Bytes damaged = MakePng(55, 55);
        damaged[50] ^= 0xFF;  // inside the IDAT chunk's data
        WriteBytes(root_ + "/damaged.png", damaged);
        Bytes badIcon = MakeIcon({{16, false}, {48, true}});
        // An end chunk is 12 bytes long, so 20 takes all of it and 8 bytes before it. The
        // directory still gives the old length, hence the message that image 2 lies outside the
        // file.
        badIcon.resize(badIcon.size() - 20);  // cuts the PNG entry's end chunk
        WriteBytes(root_ + "/cut.ico", badIcon);
        Bytes liar = MakeIcon({{32, false}});
        // An icon file opens with a 6-byte header, and the first directory entry follows with its
        // width and height bytes. Only these two change; the bitmap itself still says 32x32.
        liar[6] = 16;  // the directory says 16x16
        liar[7] = 16;
        WriteBytes(root_ + "/liar.ico", liar);
        Bytes damagedPng = MakeIcon({{16, false}, {256, true}});
        // The last 12 bytes are the end chunk and the 4 before them the CRC of the data chunk, so
        // 30 from the end is still data. The length stays the same, so the image passes as lying
        // inside the file and the CRC is what gets reported.
        damagedPng[damagedPng.size() - 30] ^= 0x55;  // inside the PNG's image data
        WriteBytes(root_ + "/crc.ico", damagedPng);
        // Stored in lower case, while the descriptions below write Next and Cancel and are
        // accepted: the lookup ignores case. A misspelling such as Nexxt must still be refused.
        context_.textKeys = {"next", "cancel", "extracting"};
        // The message for an unknown language lists these as de, en, ja, sorted rather than in the
        // order given here.
        context_.languageTags = {"en", "de", "ja"};
    }

    // Writes the description and reads it; the problems, or none.
    std::vector<std::string> Problems(const std::string &toml) {
        // The same name each time, so a later call in the same test replaces the earlier
        // description. The expected messages begin with this name.
        const std::string path = root_ + "/package.toml";
        WriteBytes(path, Text(toml));
        // Only a DescriptionError is turned into a list; any other exception leaves the helper and
        // fails the test.
        try {
            qkpack::ReadPackageDescription(path, context_);
        } catch (const qkpack::DescriptionError &error) {
            std::vector<std::string> problems;
            for (const std::string &problem : error.problems()) {
                // Relative to the description, as the user reads them.
                problems.push_back(problem.substr(root_.size() + 1));
            }
            return problems;
        }
        // An empty list means that the description was read without complaint.
        return {};
    }

    // For descriptions meant to be good: a DescriptionError is not caught here, so an unexpected
    // problem fails the calling test.
    qkpack::PackageDescription Read(const std::string &toml) {
        const std::string path = root_ + "/package.toml";
        WriteBytes(path, Text(toml));
        return qkpack::ReadPackageDescription(path, context_);
    }

    // Constructed with the fixture, before SetUp asks for its path, and destroyed with it after
    // the test.
    qkpack::TempFolder scratch_;
    std::string root_;
    // What a description is checked against besides its own folder: the known text keys and the
    // languages that can be chosen.
    qkpack::DescriptionContext context_;
};

const char kMinimal[] = "[package]\ntitle = \"Acme\"\n[payload]\nfolder = \"payload\"\n";

// Positions are line and column, both counted from 1. A mistake in a value points at the value: in
// icon = "art/acme.ico" the opening quote is column 8. An unknown key points at the key itself,
// and a missing table or title, which has no place of its own, at 1:1.
TEST_F(DescriptionTest, EachMistakeIsReportedWithItsPosition) {
    const std::string payload = "[payload]\nfolder = \"payload\"\n";
    const std::string package = "[package]\ntitle = \"Acme\"\n";
    const struct {
        const char *what;
        // A std::string, since the rows are joined from the two parts above and one of them holds
        // a title of 260 characters, one more than allowed.
        std::string toml;
        std::string expected;
    } cases[] = {
        {"syntax error", "[package\ntitle = \"Acme\"\n",
         "package.toml:1:9: Error while parsing table header: expected ']', saw '\\n'"},
        {"unknown table", package + payload + "[pakage]\nicon = \"good.ico\"\n",
         "package.toml:5:2: unknown table 'pakage'"},
        {"unknown key", package + "colour = \"red\"\n" + payload,
         "package.toml:3:1: unknown key 'colour' in [package]"},
        {"top-level key", "title = \"Acme\"\n" + package + payload,
         "package.toml:1:1: unknown key 'title'"},
        {"table given as a value", "package = \"Acme\"\n" + payload,
         "package.toml:1:1: 'package' must be a table, not a string"},
        {"wrong type", "[package]\ntitle = 3\n" + payload,
         "package.toml:2:9: 'title' must be a string, not an integer"},
        {"array of the wrong items", package + payload + "exclude = [\"*.bak\", 2]\n",
         "package.toml:5:11: 'exclude' must be an array of strings, not an array of other values"},
        {"groups not nested", package + payload + "solid_groups = [\"a.bin\"]\n",
         "package.toml:5:16: 'solid_groups' must be an array of arrays of strings, not an array "
         "of other values"},
        {"missing title", "[package]\noutput = \"x.exe\"\n" + payload,
         "package.toml:1:1: [package] needs a title"},
        {"missing package table", payload,
         "package.toml:1:1: the description needs a [package] table with a title"},
        {"missing payload table", package,
         "package.toml:1:1: the description needs a [payload] table with a folder"},
        {"empty title", "[package]\ntitle = \"\"\n" + payload,
         "package.toml:2:9: the title must be one line of 1 to 259 characters"},
        {"title of two lines", "[package]\ntitle = \"Acme\\nTool\"\n" + payload,
         "package.toml:2:9: the title must be one line of 1 to 259 characters"},
        {"title too long", "[package]\ntitle = \"" + std::string(260, 'x') + "\"\n" + payload,
         "package.toml:2:9: the title must be one line of 1 to 259 characters"},
        {"missing icon", package + "icon = \"art/acme.ico\"\n" + payload,
         "package.toml:3:8: cannot find the file 'art/acme.ico' (paths are relative to the "
         "description's folder)"},
        {"icon names a folder", package + "icon = \"payload\"\n" + payload,
         "package.toml:3:8: not a file 'payload' (paths are relative to the description's "
         "folder)"},
        {"icon that is no icon", package + "icon = \"text.ico\"\n" + payload,
         "package.toml:3:8: the icon 'text.ico' is not an icon file"},
        {"icon with a cut PNG entry", package + "icon = \"cut.ico\"\n" + payload,
         "package.toml:3:8: the icon 'cut.ico' is cut short: its image 2 lies outside the file"},
        {"icon whose bitmap is not the size it says", package + "icon = \"liar.ico\"\n" + payload,
         "package.toml:3:8: the icon 'liar.ico' has a 16x16 image (number 1) that is a 32x32 "
         "bitmap, not the 16x16 its directory entry says"},
        {"icon with a damaged PNG entry", package + "icon = \"crc.ico\"\n" + payload,
         "package.toml:3:8: the icon 'crc.ico' has a 256x256 image (number 2) that is damaged: "
         "the CRC of its IDAT chunk does not match"},
        {"output that is no program", package + "output = \"package.toml\"\n" + payload,
         "package.toml:3:10: 'output' must name an .exe file"},
        {"output naming a folder", package + "output = \"out/\"\n" + payload,
         "package.toml:3:10: 'output' must name an .exe file"},
        {"output folder missing", package + "output = \"out/acme.exe\"\n" + payload,
         "package.toml:3:10: the folder of 'out/acme.exe' does not exist"},
        {"output inside the payload", package + "output = \"payload/a.exe\"\n" + payload,
         "package.toml:5:10: the package 'a.exe' would lie inside its own payload folder"},
        {"unpaired percent", package + "destination = \"%MYDOCDIR\\\\Acme\"\n" + payload,
         "package.toml:3:15: the destination has an unpaired '%': variables are written %NAME%"},
        {"quote in the destination", package + "destination = 'C:\\A\"B'\n" + payload,
         "package.toml:3:15: the destination must be a folder path of 1 to 259 characters "
         "without quotes"},
        {"unknown overwrite answer", package + "unattended_overwrite = \"ask\"\n" + payload,
         "package.toml:3:24: 'unattended_overwrite' is \"overwrite\" or \"skip\", not \"ask\""},
        {"language not shipped", package + "languages = [\"en\", \"xx\"]\n" + payload,
         "package.toml:3:20: no language 'xx' ships with qkpack (there are: de, en, ja)"},
        {"language twice", package + "languages = [\"de\", \"de\"]\n" + payload,
         "package.toml:3:20: the language 'de' is named twice"},
        {"no language", package + "languages = []\n" + payload,
         "package.toml:3:13: a package carries at least one language"},
        {"version with a word", package + payload + "[version]\nfile_version = \"1.2.x\"\n",
         "package.toml:6:16: a version is one to four numbers from 0 to 65535 joined by dots, "
         "not '1.2.x'"},
        {"version too large", package + payload + "[version]\nproduct_version = \"1.65536\"\n",
         "package.toml:6:19: a version is one to four numbers from 0 to 65535 joined by dots, "
         "not '1.65536'"},
        {"version of five parts", package + payload + "[version]\nfile_version = \"1.2.3.4.5\"\n",
         "package.toml:6:16: a version is one to four numbers from 0 to 65535 joined by dots, "
         "not '1.2.3.4.5'"},
        {"payload folder missing", package + "[payload]\nfolder = \"firmware\"\n",
         "package.toml:4:10: cannot find the folder 'firmware' (paths are relative to the "
         "description's folder)"},
        {"payload is a file", package + "[payload]\nfolder = \"welcome.md\"\n",
         "package.toml:4:10: not a folder 'welcome.md' (paths are relative to the description's "
         "folder)"},
        {"everything excluded", package + payload + "exclude = [\"*\"]\n",
         "package.toml:4:10: the payload folder holds no files once the excludes are left out"},
        {"empty pattern", package + payload + "exclude = [\"\"]\n",
         "package.toml:5:12: an empty pattern leaves nothing out"},
        {"group names a missing file",
         package + payload + "solid_groups = [[\"a.bin\", \"c.bin\"]]\n",
         "package.toml:5:27: the payload has no file 'c.bin'"},
        {"group names an excluded file",
         package + payload + "exclude = [\"docs/*\"]\nsolid_groups = [[\"docs/b.txt\"]]\n",
         "package.toml:6:18: the payload has no file 'docs/b.txt'"},
        {"group names an empty file", package + payload + "solid_groups = [[\"empty.dat\"]]\n",
         "package.toml:5:18: 'empty.dat' is empty; empty files belong to no block"},
        {"file in two groups", package + payload + "solid_groups = [[\"a.bin\"], [\"a.bin\"]]\n",
         "package.toml:5:29: 'a.bin' is in two solid groups"},
        {"picture that is no PNG", package + payload + "[pages]\nheader_picture = \"welcome.md\"\n",
         "package.toml:6:18: the picture 'welcome.md' is not a PNG file"},
        {"damaged picture", package + payload + "[pages]\nside_picture = \"damaged.png\"\n",
         "package.toml:6:16: the picture 'damaged.png' is damaged: the CRC of its IDAT chunk "
         "does not match"},
        {"page not UTF-8", package + payload + "[pages]\nwelcome = \"latin1.md\"\n",
         "package.toml:6:11: the page 'latin1.md' is not UTF-8 text"},
        {"page missing", package + payload + "[pages]\nfinal = \"final.md\"\n",
         "package.toml:6:9: cannot find the file 'final.md' (paths are relative to the "
         "description's folder)"},
        {"unknown text key", package + payload + "[texts]\nNext = \"Go\"\nNexxt = \"Go\"\n",
         "package.toml:7:1: the language file has no text 'Nexxt'"},
        {"text of the wrong type", package + payload + "[texts]\nCancel = 1\n",
         "package.toml:6:10: the text 'Cancel' must be a string, not an integer"},
        {"unknown file rule", package + payload + "[files]\nrules = [\"delete *.tmp\"]\n",
         "package.toml:6:10: a file rule is 'skip PATTERN', 'keep PATTERN' or 'redirect PATTERN "
         "FOLDER'"},
        {"redirect without folder", package + payload + "[files]\nrules = [\"redirect *.pdf\"]\n",
         "package.toml:6:10: a file rule is 'skip PATTERN', 'keep PATTERN' or 'redirect PATTERN "
         "FOLDER'"},
        {"rule with a bad escape", package + payload + "[files]\nrules = ['skip \"a\\q\"']\n",
         "package.toml:6:10: a backslash inside quotes must be one of \\\" \\\\ \\n \\t"},
        {"sign without credentials", package + payload + "[sign]\nurl = \"https://acme.example\"\n",
         "package.toml:5:1: [sign] takes either a certificate with its key, or a pkcs12 file"},
        {"sign with both",
         package + payload +
             "[sign]\npkcs12 = \"good.ico\"\ncertificate = "
             "\"good.ico\"\nkey = \"good.ico\"\n",
         "package.toml:5:1: [sign] takes either a certificate with its key, or a pkcs12 file"},
        {"sign key missing",
         package + payload + "[sign]\ncertificate = \"good.ico\"\nkey = \"k.pem\"\n",
         "package.toml:7:7: cannot find the file 'k.pem' (paths are relative to the description's "
         "folder)"},
    };
    for (const auto &c : cases) {
        const std::vector<std::string> problems = Problems(c.toml);
        // The whole list is compared, so one mistake must give exactly one problem. A payload
        // folder that is missing, for instance, must not also be reported as holding no files.
        // EXPECT lets the remaining rows run after a failure, and the row's name tells which one
        // failed.
        EXPECT_EQ(problems, std::vector<std::string>{c.expected}) << c.what;
    }
}

// The mistakes sit in different parts of the file, so reading has to go on after a bad value. The
// title of the wrong type must not bring a second complaint that the package needs a title.
TEST_F(DescriptionTest, EveryMistakeIsReportedNotOnlyTheFirst) {
    const std::vector<std::string> problems = Problems(
        "[package]\ntitle = 7\nicon = \"none.ico\"\n[payload]\nfolder = \"payload\"\n"
        "[texts]\nBogus = \"x\"\n");
    // The order counts as well: the problems are expected by rising line number, 2, 3 and 7.
    EXPECT_EQ(problems,
              (std::vector<std::string>{
                  "package.toml:2:9: 'title' must be a string, not an integer",
                  "package.toml:3:8: cannot find the file 'none.ico' (paths are relative to the "
                  "description's folder)",
                  "package.toml:7:1: the language file has no text 'Bogus'"}));
}

// The title alone fills the destination, the product name and the description. When it serves as a
// folder name, characters that do not belong there are replaced one for one: in A/B: 50% the
// slash, the colon and the percent sign each become a dash and the spaces stay, giving A-B- 50-. A
// percent sign left in place would read as the start of a variable.
TEST_F(DescriptionTest, DefaultsComeFromTheTitle) {
    const qkpack::PackageDescription d = Read(kMinimal);
    EXPECT_EQ(d.title, "Acme");
    EXPECT_EQ(d.destination, "%MYDOCDIR%\\Acme");
    EXPECT_EQ(d.version.product, "Acme");
    EXPECT_EQ(d.version.description, "Acme");
    EXPECT_EQ(d.version.fileVersionText, "1.0.0.0");
    // The default output lies beside the description, not in the current folder. Comparing as
    // paths keeps a different separator on Windows from failing the test.
    EXPECT_EQ(std::filesystem::path(d.output), std::filesystem::path(root_) / "setup.exe");
    EXPECT_TRUE(d.icon.empty());
    // English is chosen although the context offers three languages; the others have to be asked
    // for.
    EXPECT_EQ(d.languages, std::vector<std::string>{"en"});
    // An absent table is told apart from an empty one, so a description without [files] yields no
    // rules object at all.
    EXPECT_FALSE(d.fileRules.has_value());
    EXPECT_FALSE(d.sign.has_value());
    // a.bin, docs/b.txt, empty.dat and a.exe: empty files count, and files in subfolders do too.
    EXPECT_EQ(d.payloadFiles.size(), 4u);
    // A title that is no folder name still gives one.
    EXPECT_EQ(
        Read("[package]\ntitle = \"A/B: 50%\"\n[payload]\nfolder = \"payload\"\n").destination,
        "%MYDOCDIR%\\A-B- 50-");
}

TEST_F(DescriptionTest, GoodDescriptionResolvesPathsAndValues) {
    // Backslashes pass through several readers. The destination has two in this source and one in
    // the file, where TOML's single quotes keep it as it is. The redirect rule has four here and
    // two in the file, because inside a rule's double quotes a backslash must itself be escaped.
    const qkpack::PackageDescription d = Read(
        "[package]\ntitle = \"Acme Tool\"\noutput = \"AcmeSetup.exe\"\nicon = \"good.ico\"\n"
        "destination = '%MYDOCDIR%\\Acme Firmware'\nunattended_overwrite = \"skip\"\n"
        "languages = [\"ja\", \"en\"]\n"
        "[version]\nfile_version = \"2.1\"\nproduct_version = \"2024.2.0.7\"\ncompany = \"Acme\"\n"
        "[payload]\nfolder = \"payload\"\nexclude = [\"*.DAT\", \"docs/*\", \"*.exe\"]\n"
        "solid_groups = [[\"a.bin\"]]\n"
        "[pages]\nwelcome = \"welcome.md\"\nheader_picture = \"header.png\"\n"
        "[texts]\n\"#Next\" = \"Onward >\"\n"
        "[files]\nrules = ['redirect *.pdf \"%DESTPATH%\\\\manuals\"', \"skip *.tmp\"]\n");
    EXPECT_EQ(d.destination, "%MYDOCDIR%\\Acme Firmware");
    EXPECT_EQ(d.unattendedOverwrite, "skip");
    // The order of the description is kept, with ja first, and not sorted.
    EXPECT_EQ(d.languages, (std::vector<std::string>{"ja", "en"}));
    // A version of fewer than four numbers is filled up with zeros, so 2.1 becomes 2, 1, 0, 0. The
    // vector is built from the four array elements so that a mismatch prints them all.
    EXPECT_EQ(std::vector<uint16_t>(d.version.fileVersion, d.version.fileVersion + 4),
              (std::vector<uint16_t>{2, 1, 0, 0}));
    // All four parts are given here, so nothing is filled in. Each must fit in 16 bits, which is
    // why 65535 is the largest number allowed.
    EXPECT_EQ(std::vector<uint16_t>(d.version.productVersion, d.version.productVersion + 4),
              (std::vector<uint16_t>{2024, 2, 0, 7}));
    ASSERT_EQ(d.payloadFiles.size(), 1u);
    EXPECT_EQ(d.payloadFiles.front().name, "a.bin");
    EXPECT_EQ(d.solidGroups, (std::vector<std::vector<std::string>>{{"a.bin"}}));
    EXPECT_EQ(std::filesystem::path(d.pages.welcome), std::filesystem::path(root_) / "welcome.md");
    // A page that is not named stays an empty path and is no mistake.
    EXPECT_TRUE(d.pages.readme.empty());
    ASSERT_EQ(d.texts.size(), 1u);
    // The leading # of the key is dropped, while the capital letter stays as written.
    EXPECT_EQ(d.texts.front().key, "Next");
    // Must hold before the optional is dereferenced on the next line. Only the number of rules is
    // checked there, not what each one contains.
    ASSERT_TRUE(d.fileRules.has_value());
    EXPECT_EQ(d.fileRules->size(), 2u);
}

TEST_F(DescriptionTest, TaskMistakesAreReportedWithTheirPositions) {
    // Lines 1 to 4 are the package and its payload; the task starts on 5.
    const std::string head = std::string(kMinimal) + "[[task]]\n";
    // The path rows separate leaving the destination from not being found. docs/../../b.txt goes
    // one folder down and two up, so it ends above the start. A path that stays inside must also
    // be of the right kind: docs exists, but open-file wants a file, and a.bin exists, but
    // open-folder wants a folder.
    const struct {
        const char *what;
        std::string toml;
        std::string expected;
    } cases[] = {
        {"parent part",
         head + "caption = \"A\"\naction = \"open-file\"\npath = \"docs/../../b.txt\"\n",
         "package.toml:8:8: the path 'docs/../../b.txt' leaves the destination folder (no '..', "
         "drive, absolute or device paths)"},
        {"absolute", head + "caption = \"A\"\naction = \"run\"\npath = \"/usr/bin/a.exe\"\n",
         "package.toml:8:8: the path '/usr/bin/a.exe' leaves the destination folder (no '..', "
         "drive, absolute or device paths)"},
        {"drive", head + "caption = \"A\"\naction = \"run\"\npath = 'C:\\Windows\\a.exe'\n",
         "package.toml:8:8: the path 'C:\\Windows\\a.exe' leaves the destination folder (no "
         "'..', drive, absolute or device paths)"},
        {"backslash root", head + "caption = \"A\"\naction = \"run\"\npath = '\\a.exe'\n",
         "package.toml:8:8: the path '\\a.exe' leaves the destination folder (no '..', drive, "
         "absolute or device paths)"},
        {"not in the payload",
         head + "caption = \"A\"\naction = \"run\"\npath = \"tools/up.exe\"\n",
         "package.toml:8:8: the payload has no file 'tools/up.exe'"},
        {"a folder for a file", head + "caption = \"A\"\naction = \"open-file\"\npath = \"docs\"\n",
         "package.toml:8:8: the payload has no file 'docs'"},
        {"a file for a folder",
         head + "caption = \"A\"\naction = \"open-folder\"\npath = \"a.bin\"\n",
         "package.toml:8:8: the payload has no folder 'a.bin'"},
        {"no path for a file", head + "caption = \"A\"\naction = \"open-file\"\n",
         "package.toml:5:1: this [[task]] needs the path of a payload file"},
        {"unknown action", head + "caption = \"A\"\naction = \"delete\"\npath = \"a.bin\"\n",
         "package.toml:7:10: the action is \"open-folder\", \"open-file\" or \"run\", not "
         "\"delete\""},
        {"no caption", head + "action = \"open-folder\"\n",
         "package.toml:5:1: [[task]] needs a caption"},
        {"unknown text key", head + "caption = \"#Bogus\"\naction = \"open-folder\"\n",
         "package.toml:6:11: the language file has no text 'Bogus'"},
        {"checked as text", head + "caption = \"A\"\nchecked = \"yes\"\naction = \"open-folder\"\n",
         "package.toml:7:11: 'checked' must be a boolean, not a string"},
        {"arguments on an open task",
         head + "caption = \"A\"\naction = \"open-file\"\npath = \"a.bin\"\narguments = \"-x\"\n",
         "package.toml:9:13: only a run task takes arguments"},
        {"unknown key", head + "caption = \"A\"\naction = \"open-folder\"\nwait = true\n",
         "package.toml:8:1: unknown key 'wait' in [[task]]"},
        {"third task",
         head + "caption = \"A\"\naction = \"open-folder\"\n[[task]]\ncaption = \"B\"\n"
                "action = \"open-folder\"\n[[task]]\ncaption = \"C\"\naction = \"open-folder\"\n",
         "package.toml:11:1: the final page has room for two tasks only"},
        {"task as a table", std::string(kMinimal) + "[task]\ncaption = \"A\"\n",
         "package.toml:5:1: the tasks are tables written [[task]], not a table"},
    };
    for (const auto &c : cases) {
        // As with the other table, exactly one problem per row: an unknown action, say, must not
        // lead to a complaint about the path as well.
        EXPECT_EQ(Problems(c.toml), std::vector<std::string>{c.expected}) << c.what;
    }
}

// The last check covers a folder path with a trailing backslash. In the file it reads 'docs\', and
// since a backslash escapes nothing inside TOML's single quotes, the quote after it still closes
// the string. An empty problem list shows that it was accepted as the payload's docs folder.
TEST_F(DescriptionTest, TasksAreReadInPageOrder) {
    const qkpack::PackageDescription d =
        Read(std::string(kMinimal) +
             "[[task]]\ncaption = \"#Next\"\nchecked = true\naction = \"open-folder\"\n"
             "[[task]]\ncaption = \"Update\"\naction = \"run\"\npath = './a.exe'\n"
             "arguments = '--into \"%DESTPATH%\"'\n");
    // Fatal, because the lines below index both tasks.
    ASSERT_EQ(d.tasks.size(), 2u);
    // The # stays here, unlike in the keys of [texts]: it marks the caption as the name of a
    // language text, and reading checks that the text exists without putting it in.
    EXPECT_EQ(d.tasks[0].caption, "#Next");
    EXPECT_TRUE(d.tasks[0].checked);
    EXPECT_EQ(d.tasks[0].action, "open-folder");
    // An open-folder task may leave its path out; the same omission is a mistake for open-file.
    EXPECT_EQ(d.tasks[0].path, "");
    EXPECT_EQ(d.tasks[1].caption, "Update");
    // The second task does not mention checked, so this is the default.
    EXPECT_FALSE(d.tasks[1].checked);
    // Kept as written, although the leading ./ had to be seen through to find a.exe in the
    // payload.
    EXPECT_EQ(d.tasks[1].path, "./a.exe");
    // Neither the inner quotes nor the variable is touched while reading.
    EXPECT_EQ(d.tasks[1].arguments, "--into \"%DESTPATH%\"");
    // A folder of the payload, with either separator.
    EXPECT_EQ(Problems(std::string(kMinimal) +
                       "[[task]]\ncaption = \"Docs\"\naction = \"open-folder\"\npath = 'docs\\'\n"),
              std::vector<std::string>{});
}

TEST(NamePatternTest, PatternsMatchAsTheFileRulesDo) {
    const struct {
        const char *pattern;
        const char *name;
        bool matches;
    } cases[] = {
        {"*.bak", "a.bak", true},
        {"*.bak", "deep/down/a.BAK", true},  // no separator: the file name, case ignored
        {"*.bak", "a.bak.txt", false},
        {"docs/*", "docs/a.txt", true},
        {"docs/*", "docs/sub/a.txt", true},
        {"docs/*", "other/docs/a.txt", false},
        {"docs\\*.txt", "docs/a.txt", true},
        {"?.bin", "a.bin", true},
        {"?.bin", "ab.bin", false},
        {"*", "anything/at/all", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qkpack::MatchesNamePattern(c.pattern, c.name), c.matches)
            << c.pattern << " ~ " << c.name;
    }
}

// The sample packs the odd spots of such a file into a few lines: a byte order mark before the
// section header, a comment, a blank line, a key that is indented and starts with #, and one with
// no spaces around its equals sign. Keys come back in lower case and without the #, the form the
// fixture's textKeys use.
TEST(LanguageKeysTest, KeysOfTheLanguageFile) {
    // Comparing whole sets means that an extra key fails as surely as a missing one, so neither
    // the section header nor the comment may leave a key behind.
    EXPECT_EQ(qkpack::LanguageFileKeys("\xEF\xBB\xBF[1033 English]\n; comment\nNext = \"&Next >\"\n"
                                       "  #Cancel = \"Cancel\"\n\nErrorUnpacking=\"x\"\n"),
              (std::set<std::string>{"next", "cancel", "errorunpacking"}));
}

}  // namespace
}  // namespace qkpack_test
