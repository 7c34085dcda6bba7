// pack from folders: layout, archive make-up, entries as the start-up
// program will write them, byte-identical repeats, and every refusal.
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "gtest/gtest.h"
#include "packager/input_tree.h"
#include "packager/package_reader.h"
#include "packager/pe_image.h"
#include "packager_fixtures.h"

namespace qkpack_test {
namespace {
namespace fs = std::filesystem;

// Builds a stub, a runtime folder and a payload in a scratch folder, runs the packager on them and
// judges the outcome. Packages that should succeed are read back through ReadPackage, as raw
// bytes, with 7zz, or with the verify and inspect commands; refusals are judged by exit code 1 and
// a fragment of the message. Times hang on this constant, in Unix seconds: no argument in these
// tests passes it, so it has to equal the epoch a RunQkpack run works with.
constexpr int64_t kEpoch = 1700000000;

// Sets access and modification time alike, in whole seconds. A failed ASSERT leaves only this
// helper, so the calling test carries on.
void SetMtime(const std::string &path, int64_t seconds) {
    struct utimbuf times = {static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// GoogleTest makes a new fixture object for each test and runs SetUp first, so a test may
// overwrite stub.exe or add folders without disturbing the others.
class PackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = scratch_.path();
        WriteBytes(Path("stub.exe"), MakePeImage(false));
        WriteRuntimeFolder(Path("runtime"));
        // 129 + 1 + 128 = 258 characters, the longest name the rules accept. It is split by a
        // slash because common Unix file systems allow no more than 255 bytes in one part of a
        // path.
        const std::string long_name = std::string(129, 'L') + "/" + std::string(128, 'n');
        ASSERT_EQ(long_name.size(), 258u);
        WriteTree(Path("payload"), {{"fw/a.bin", Filler(200000, 1, false)},
                                    {"fw/b.bin", Filler(300000, 2, true)},
                                    {"fw/c.bin", Filler(100000, 3, true)},
                                    {"tools/readme.txt", Text("Flash a.bin first.\n")},
                                    {"tools/empty.dat", {}},
                                    {"tools/locked.bin", Filler(5000, 4, false)},
                                    {long_name, Text("the longest name the program takes")}});
        // Has to follow WriteTree, as the file must exist. The missing write permission is what
        // later shows up as the read-only attribute.
        chmod(Path("payload/tools/locked.bin").c_str(), 0444);
        // Newer than the epoch: clamped. Older: kept.
        SetMtime(Path("payload/fw/a.bin"), kEpoch + 86400);
        SetMtime(Path("payload/tools/readme.txt"), kEpoch - 3600);
        // The line starting with # is a comment; the two names below it are to share one block.
        // The file has no effect until a test passes it with --solid-groups.
        WriteBytes(Path("groups.txt"), Text("# flashed together\nfw/b.bin\nfw/c.bin\n"));
    }

    std::string Path(const std::string &name) const { return root_ + "/" + name; }

    // Fixes the stub and the runtime folder, so a test that needs another runtime must call
    // RunQkpack itself. The result is returned unchecked, which lets the same helper serve
    // successes and refusals.
    QkpackRun Pack(const std::string &payload, const std::string &output,
                   std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"pack",          "--stub",   Path("stub.exe"),
                                         "--payload",     payload,    "--runtime",
                                         Path("runtime"), "--output", output};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunQkpack(args);
    }

    qkpack::TempFolder scratch_;
    // Empty until SetUp fills it; Path called earlier would give names in the file system's root,
    // such as /stub.exe.
    std::string root_;
};

// Brings a Unix time into the unit in which entries report writeTime, so that both sides of a
// comparison match.
uint64_t FileTimeOf(int64_t seconds) {
    return qkpack::UnixTimeToFileTime(seconds, 0);
}

TEST_F(PackTest, WritesTheLayoutAndArchivesTheStartUpProgramReads) {
    const QkpackRun run =
        Pack(Path("payload"), Path("package.exe"), {"--solid-groups", Path("groups.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const qkpack::PackageInfo info = qkpack::ReadPackage(Path("package.exe"), true);
    ASSERT_TRUE(info.problems.empty()) << info.problems.front();

    const Bytes stub = MakePeImage(false);
    const Bytes package = ReadBytes(Path("package.exe"));
    EXPECT_EQ(info.imageEnd, stub.size());
    EXPECT_EQ(package[stub.size()], 'Q');
    EXPECT_EQ(package[stub.size() + 1], 'K');
    EXPECT_EQ(info.packageEnd, package.size());
    EXPECT_EQ(info.runtime.offset, info.payload.offset + info.payloadLength);
    // The stub's link time becomes the epoch; the rest of the image is kept.
    EXPECT_EQ(qkpack::LoadUInt32(&package[0x88]), uint32_t(kEpoch));
    EXPECT_TRUE(std::equal(stub.begin() + 0x8C, stub.end(), package.begin() + 0x8C));

    EXPECT_EQ(info.payload.header, "packed (LZMA:4k)");
    ASSERT_EQ(info.payload.blocks.size(), 5u);  // a, {b, c}, locked, readme, long name
    for (const qkpack::BlockInfo &block : info.payload.blocks) {
        EXPECT_EQ(block.coders.rfind("LZMA2:", 0), 0u) << block.coders;
    }
    std::map<std::string, qkpack::EntryInfo> entries;
    for (const qkpack::EntryInfo &entry : info.payload.entries) {
        EXPECT_FALSE(entry.isFolder) << entry.name;
        entries[entry.name] = entry;
    }
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries["fw/b.bin"].block, entries["fw/c.bin"].block);
    EXPECT_EQ(info.payload.blocks[size_t(entries["fw/b.bin"].block)].entries, 2u);
    EXPECT_EQ(entries["tools/empty.dat"].block, -1);
    EXPECT_EQ(entries["fw/a.bin"].attributes, qkpack::kAttributeArchive);
    EXPECT_EQ(entries["tools/locked.bin"].attributes,
              qkpack::kAttributeArchive | qkpack::kAttributeReadOnly);
    EXPECT_EQ(entries["fw/a.bin"].writeTime, FileTimeOf(kEpoch));
    EXPECT_EQ(entries["tools/readme.txt"].writeTime, FileTimeOf(kEpoch - 3600));

    EXPECT_EQ(info.runtime.header, "plain");
    std::vector<std::string> order;
    for (const qkpack::EntryInfo &entry : info.runtime.entries) {
        order.push_back(entry.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"qkfprop.dat", "qkdlg.dat", "qkfinEnglish.md",
                                               "qkheader.png", "qklng.dat", "qksreadEnglish.md",
                                               "qkwaterm.png", "qkwelcEnglish.md", "ZUDuve.dll"}));
    // Stored, one block for each file that has bytes (not the empty qkfprop.dat).
    ASSERT_EQ(info.runtime.blocks.size(), 8u);
    for (const qkpack::BlockInfo &block : info.runtime.blocks) {
        EXPECT_EQ(block.coders, "Copy");
        EXPECT_EQ(block.entries, 1u);
    }
}

TEST_F(PackTest, PayloadExtractsWithSevenZipToTheSameFiles) {
    ASSERT_EQ(Pack(Path("payload"), Path("package.exe")).exitCode, 0);
    const qkpack::PackageInfo info = qkpack::ReadPackage(Path("package.exe"), false);
    const Bytes package = ReadBytes(Path("package.exe"));
    // Cuts the payload archive out of the package by its reported offset and length, so that 7zz,
    // a reader independent of ReadPackage, can judge it.
    WriteBytes(Path("payload.7z"),
               Bytes(package.begin() + long(info.payload.offset),
                     package.begin() + long(info.payload.offset + info.payloadLength)));
    // 7-Zip wants the folder joined to -o without a space; -bd turns off the progress display.
    const qkpack::ToolResult extracted =
        qkpack::RunTool({"7zz", "x", "-bd", "-o" + Path("out"), Path("payload.7z")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    size_t compared = 0;
    for (const auto &item : fs::recursive_directory_iterator(Path("payload"))) {
        if (item.is_regular_file()) {
            const std::string name = fs::relative(item.path(), Path("payload")).string();
            EXPECT_EQ(ReadBytes(Path("out/" + name)), ReadBytes(item.path().string())) << name;
            ++compared;
        }
    }
    // Guards against a loop that passes because it found nothing: all seven files count, the empty
    // one and the longest name included.
    EXPECT_EQ(compared, 7u);
}

TEST_F(PackTest, SameInputsGiveTheSameBytes) {
    // The copied files get current times, which clamp to the epoch just as the payload's do. Only
    // readme.txt is older than the epoch and keeps its own time, so the copy needs that time set
    // by hand.
    fs::copy(Path("payload"), Path("copy"), fs::copy_options::recursive);
    // Fresh copies carry the build clock's times; the epoch hides them.
    SetMtime(Path("copy/tools/readme.txt"), kEpoch - 3600);
    // So does it hide the stub's link time and the checksum that covers it.
    Bytes stub = MakePeImage(false);
    // Offset of the PE checksum: header at 0x80, 24 bytes of signature and file header, then 64
    // into the optional header, 0xD8 in all. Pack reads stub.exe from disk, so each variant must
    // be written before its run.
    qkpack::StoreUInt32(stub, 0x80 + 24 + 64, 0x00021037);
    WriteBytes(Path("stub.exe"), stub);
    ASSERT_EQ(
        Pack(Path("payload"), Path("first.exe"), {"--solid-groups", Path("groups.txt")}).exitCode,
        0);
    qkpack::StoreUInt32(stub, 0x88, 0x6B253E10);
    qkpack::StoreUInt32(stub, 0x80 + 24 + 64, 0x00030F65);
    WriteBytes(Path("stub.exe"), stub);
    ASSERT_EQ(
        Pack(Path("copy"), Path("second.exe"), {"--solid-groups", Path("groups.txt")}).exitCode, 0);
    EXPECT_EQ(ReadBytes(Path("first.exe")), ReadBytes(Path("second.exe")));
}

struct Refusal {
    // Serves as trace label and as part of the folder name, so it must be unique and fit for a
    // path.
    const char *what;
    std::map<std::string, Bytes> payload;  // replaces the fixture's payload
    std::vector<std::string> extra;
    // A fragment to be found anywhere in the output, not the whole message.
    const char *message;
};

TEST_F(PackTest, RefusesWhatTheStartUpProgramWouldMishandle) {
    // 130 + 1 + 128 = 259, one character more than the fixture's longest name.
    const std::string longName = std::string(130, 'L') + "/" + std::string(128, 'n');
    const Refusal cases[] = {
        {"name of 259 characters", {{longName, Text("x")}}, {}, "259 characters long"},
        {"backslash", {{"fw\\a.bin", Text("x")}}, {}, "backslash"},
        {"colon", {{"fw/a:stream", Text("x")}}, {}, "colon"},
        {"device name", {{"fw/con.txt", Text("x")}}, {}, "device"},
        {"trailing dot", {{"fw/a.", Text("x")}}, {}, "dot or a space"},
        {"names equal but for case",
         {{"Fw/a.bin", Text("x")}, {"fw/a.bin", Text("y")}},
         {},
         "same file"},
        {"no files", {}, {}, "holds no files"},
        {"coder outside the table",
         {{"a.bin", Filler(1000, 1, true)}},
         {"--payload-method", "-m0=PPMd"},
         "PPMd"},
        {"group names a missing file",
         {{"a.bin", Text("x")}},
         {"--solid-groups", "GROUPS"},
         "which the payload lacks"},
    };
    for (const Refusal &refusal : cases) {
        SCOPED_TRACE(refusal.what);
        const std::string folder = Path(std::string("refused-") + refusal.what);
        // Made explicitly so that the case without files offers an existing, empty folder and not
        // a missing one.
        fs::create_directories(folder);
        // The pair Fw/a.bin and fw/a.bin needs a case-sensitive file system; elsewhere the second
        // file would replace the first.
        WriteTree(folder, refusal.payload);
        std::vector<std::string> extra = refusal.extra;
        for (std::string &arg : extra) {
            // GROUPS is a placeholder for the fixture's list. That list names fw/b.bin and
            // fw/c.bin, while this case's payload holds only a.bin.
            if (arg == "GROUPS") {
                arg = Path("groups.txt");
            }
        }
        const QkpackRun run = Pack(folder, Path("refused.exe"), extra);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(refusal.message), std::string::npos) << run.output;
        // A refusal must leave no output behind. The cases share this name, so a package wrongly
        // written by one would fail the later ones too.
        EXPECT_FALSE(fs::exists(Path("refused.exe")));
    }
}

TEST_F(PackTest, RefusesStubsThatDoNotEndAtTheirImage) {
    Bytes overlay = MakePeImage(false);
    overlay.resize(overlay.size() + 16, 0xCC);
    Bytes signedStub = MakePeImage(false);
    // Entry 4 of the data directories, the certificate table: the directories start 96 bytes into
    // the 32-bit optional header, at 8 bytes an entry, so 4 * 8 = 32 holds the offset and 36 the
    // size. The stub grows by nothing; this entry alone marks it as signed.
    qkpack::StoreUInt32(signedStub, 0x80 + 24 + 96 + 32, 0x400);
    qkpack::StoreUInt32(signedStub, 0x80 + 24 + 96 + 36, 0x10);
    const struct {
        const char *what;
        Bytes stub;
        const char *message;
    } cases[] = {
        {"overlay", overlay, "its image ends at 1536"},
        {"not an executable", Text("#!/bin/sh\necho hello\n"), "not an executable"},
        {"signed stub", signedStub, "sign the package, not the stub"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Path("stub.exe"), c.stub);
        const QkpackRun run = Pack(Path("payload"), Path("refused.exe"));
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST_F(PackTest, ChecksReadyArchivesLikeItsOwn) {
    WriteTree(Path("loose"), {{"a.txt", Filler(4000, 5, true)}});
    const struct {
        const char *what;
        std::vector<std::string> switches;
        // Chooses which argument gets the ready archive; the other keeps the fixture's good
        // folder, so the refusal can be laid to the archive.
        bool asRuntime;
        const char *message;
    } cases[] = {
        {"PPMd payload", {"-m0=PPMd"}, false, "PPMd is not a coder"},
        {"runtime without its files", {"-m0=LZMA"}, true, "the runtime archive lacks ZUDuve.dll"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // 7zz a adds to an archive that already exists, so the first case's PPMd data would
        // otherwise carry over into the second. Removing a file that is not there is no error.
        fs::remove(Path("ready.7z"));
        std::vector<std::string> argv = {"7zz", "a", "-bd", Path("ready.7z")};
        argv.insert(argv.end(), c.switches.begin(), c.switches.end());
        argv.push_back("a.txt");
        // Run inside the loose folder, so that the relative a.txt is found and stored without a
        // folder in front.
        ASSERT_EQ(qkpack::RunTool(argv, Path("loose")).exitCode, 0);
        std::vector<std::string> args = {"pack",
                                         "--stub",
                                         Path("stub.exe"),
                                         "--payload",
                                         c.asRuntime ? Path("payload") : Path("ready.7z"),
                                         "--runtime",
                                         c.asRuntime ? Path("ready.7z") : Path("runtime"),
                                         "--output",
                                         Path("ready.exe")};
        const QkpackRun run = RunQkpack(args);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

// The program keeps its lock file in the staging folder for the whole run:
// a runtime file of that name, in any case, could never be staged.
TEST_F(PackTest, RefusesARuntimeFileNamedLikeTheStagingLock) {
    fs::copy(Path("runtime"), Path("locked-runtime"), fs::copy_options::recursive);
    // The rest of the copied runtime is unchanged, so this one file causes the refusal. Its mixed
    // case shows that the comparison ignores case while the message keeps the spelling given.
    WriteBytes(Path("locked-runtime") + "/QKStage.lock", Text("x"));
    const QkpackRun run =
        RunQkpack({"pack", "--stub", Path("stub.exe"), "--payload", Path("payload"), "--runtime",
                   Path("locked-runtime"), "--output", Path("locked.exe")});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("runtime entry 'QKStage.lock' takes the name of the staging "
                              "folder's lock file"),
              std::string::npos)
        << run.output;
}

// 7-Zip on Unix keeps each file's mode in the high bits of its attributes:
// such a payload is packed, inspect shows the modes and verify warns.
TEST_F(PackTest, ReadyPayloadMadeOnUnixIsShownAndWarnedAbout) {
    WriteTree(Path("unix"),
              {{"fw/locked.bin", Filler(3000, 7, true)}, {"fw/tool.sh", Text("#!/bin/sh\n")}});
    // Sets the mode to exactly 0444, and the script below to 0755. Both must be in place before
    // 7zz runs, since it records the modes that inspect later prints as U0444 and U0755.
    fs::permissions(Path("unix") + "/fw/locked.bin",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(Path("unix") + "/fw/tool.sh",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec);
    fs::remove(Path("unix.7z"));
    // Naming the folder fw stores an entry for it beside its two files, which makes the three
    // entries the warning counts.
    ASSERT_EQ(qkpack::RunTool({"7zz", "a", "-bd", "-m0=LZMA2", Path("unix.7z"), "fw"}, Path("unix"))
                  .exitCode,
              0);
    const QkpackRun packed =
        RunQkpack({"pack", "--stub", Path("stub.exe"), "--payload", Path("unix.7z"), "--runtime",
                   Path("runtime"), "--output", Path("unix.exe")});
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    const QkpackRun verified = RunQkpack({"verify", Path("unix.exe")});
    // Warnings leave the exit code at 0; verify still ends with OK.
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_NE(verified.output.find("warning: payload archive: 3 entries carry Unix mode bits"),
              std::string::npos)
        << verified.output;
    EXPECT_NE(verified.output.find("verify: OK"), std::string::npos) << verified.output;
    const QkpackRun inspected = RunQkpack({"inspect", Path("unix.exe")});
    EXPECT_EQ(inspected.exitCode, 0) << inspected.output;
    EXPECT_NE(inspected.output.find("U0444"), std::string::npos) << inspected.output;
    EXPECT_NE(inspected.output.find("U0755"), std::string::npos) << inspected.output;
    // The add option keeps the bits already set, turning 0444 into 0644; without it the mode would
    // become owner-write alone.
    fs::permissions(Path("unix") + "/fw/locked.bin", fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace qkpack_test
