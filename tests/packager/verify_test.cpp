// verify (and inspect) on damaged packages: each damage is named by its
// own problem and exit code 1; a sound package passes with exit code 0.
#include <filesystem>
#include <functional>

#include "format/archive_reader.h"
#include "gtest/gtest.h"
#include "packager/package_reader.h"
#include "packager/pe_image.h"
#include "packager_fixtures.h"

namespace qkpack_test {
namespace {
namespace fs = std::filesystem;

// Packs one sound package for the whole suite and shares its folder, bytes and parsed layout. The
// tests must leave all three as they are: damage goes into a copy of `good_` and a file of its
// own, or later tests would start from a broken package.
class VerifyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = new qkpack::TempFolder();
        const std::string root = scratch_->path();
        WriteBytes(root + "/stub.exe", MakePeImage(false));
        WriteRuntimeFolder(root + "/runtime");
        WriteTree(root + "/payload", {{"fw/noise.bin", Filler(60000, 1, false)},
                                      {"fw/text.bin", Filler(80000, 2, true)}});
        const QkpackRun run =
            RunQkpack({"pack", "--stub", root + "/stub.exe", "--payload", root + "/payload",
                       "--runtime", root + "/runtime", "-o", root + "/good.exe"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        good_ = new Bytes(ReadBytes(root + "/good.exe"));
        info_ = new qkpack::PackageInfo(qkpack::ReadPackage(root + "/good.exe", false));
    }
    // Deleting a null pointer does nothing, so this also works when packing failed and the set-up
    // returned before setting the last two pointers.
    static void TearDownTestSuite() {
        delete info_;
        delete good_;
        delete scratch_;
    }

    static qkpack::TempFolder *scratch_;
    static Bytes *good_;
    static qkpack::PackageInfo *info_;
};

qkpack::TempFolder *VerifyTest::scratch_ = nullptr;
Bytes *VerifyTest::good_ = nullptr;
qkpack::PackageInfo *VerifyTest::info_ = nullptr;

TEST_F(VerifyTest, SoundPackagePasses) {
    const QkpackRun run = RunQkpack({"verify", scratch_->path() + "/good.exe"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("verify: OK"), std::string::npos);
    EXPECT_NE(run.output.find("largest block: payload"), std::string::npos) << run.output;
}

// Both commands have to report the need. Only fixed wording is matched, so the figures can change
// without breaking the test.
TEST_F(VerifyTest, ReportsTheMemoryTheProgramNeeds) {
    const QkpackRun verify = RunQkpack({"verify", scratch_->path() + "/good.exe"});
    EXPECT_NE(verify.output.find("memory: extracting takes "), std::string::npos) << verify.output;
    EXPECT_NE(verify.output.find("streamed through its dictionary"), std::string::npos)
        << verify.output;
    const QkpackRun inspect = RunQkpack({"inspect", scratch_->path() + "/good.exe"});
    EXPECT_NE(inspect.output.find("memory: extracting takes "), std::string::npos)
        << inspect.output;
}

struct MemoryCase {
    const char *name;
    bool streams;
    uint64_t decodeMemory;
    const char *advice;  // part of the problem, or null for none
};

// What counts against the limit is decodeMemory plus kLookAheadBytes. The first case lands exactly
// on the limit and is still allowed; the second is over by kLookAheadBytes. The advice depends on
// how a block is decoded: smaller groups for one held whole, a smaller dictionary for one that is
// streamed.
const MemoryCase kMemoryCases[] = {
    {"whole_block_at_the_limit", false, qkpack::kProgramMemoryLimit - kLookAheadBytes, nullptr},
    {"whole_block_above", false, qkpack::kProgramMemoryLimit, "smaller solid groups"},
    {"streamed_small_dictionary", true, 64u << 20, nullptr},
    {"streamed_huge_dictionary", true, uint64_t{3} << 30, "smaller dictionary"},
};

TEST(MemoryNeed, AboveTheLimitNamesTheBlockAndWhatToDo) {
    for (const MemoryCase &c : kMemoryCases) {
        SCOPED_TRACE(c.name);
        qkpack::PackageInfo info;
        // Only the middle block of three gets a size, so index 1 has to be found and cannot be a
        // default. The runtime block's 1000 bytes must not win over it.
        info.payload.blocks.resize(3);
        info.payload.blocks[1].coders = "BCJ2 LZMA:24 LZMA LZMA";
        info.payload.blocks[1].streams = c.streams;
        info.payload.blocks[1].decodeMemory = c.decodeMemory;
        info.runtime.blocks.resize(1);
        info.runtime.blocks[0].decodeMemory = 1000;
        qkpack::CheckMemoryNeed(&info);
        const qkpack::MemoryNeed need = qkpack::ProgramMemoryNeed(info);
        // The need is reported for every case, within the limit or not; only the problem depends
        // on the limit.
        EXPECT_STREQ(need.label, "payload");
        EXPECT_EQ(need.block, 1u);
        EXPECT_EQ(need.bytes, c.decodeMemory + kLookAheadBytes);
        if (!c.advice) {
            EXPECT_TRUE(info.problems.empty());
            continue;
        }
        // Stops the test here on a mismatch, because the next line reads the first problem.
        ASSERT_EQ(info.problems.size(), 1u);
        const std::string &problem = info.problems[0];
        // rfind with position 0 can match only at the start, so this checks how the text begins.
        EXPECT_EQ(problem.rfind("payload block 1 (BCJ2 LZMA:24 LZMA LZMA) needs ", 0), 0u)
            << problem;
        EXPECT_NE(problem.find("more than the 1536 MiB"), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.advice), std::string::npos) << problem;
    }
}

TEST_F(VerifyTest, NamesEveryDamage) {
    const qkpack::PackageInfo &info = *info_;
    const size_t payload = size_t(info.payload.offset);
    const size_t runtime = size_t(info.runtime.offset);
    // The runtime library's block is the last one before the plain header.
    size_t libraryData = runtime + 32;
    for (size_t i = 0; i + 1 < info.runtime.blocks.size(); ++i) {
        libraryData += size_t(info.runtime.blocks[i].packedSize);
    }
    // Offsets come from the sound package's layout, so the damage stays on target when sizes
    // change. XOR with a non-zero value is sure to change a byte, whatever it held.
    const struct {
        const char *what;
        std::function<void(Bytes &)> damage;
        const char *problem;
    } cases[] = {
        {"truncated", [](Bytes &b) { b.resize(b.size() - 40); },
         "the runtime archive does not open"},
        {"damaged payload block", [&](Bytes &b) { b[payload + 32 + 3000] ^= 0x55; },
         "payload entry 'fw/noise.bin' does not extract"},
        {"damaged runtime library", [&](Bytes &b) { b[libraryData + 200] ^= 0x55; },
         "runtime entry 'ZUDuve.dll' does not extract"},
        {"other magic", [&](Bytes &b) { b[info.imageEnd] = 'X'; }, "does not begin with \"QK\""},
        {"payload length off", [&](Bytes &b) { b[info.imageEnd + 2] ^= 1; }, "but the header says"},
        {"bytes behind the package", [](Bytes &b) { b.push_back(0); },
         "follow packageEnd, but the file has no signature block"},
        {"gap before the runtime archive",
         [&](Bytes &b) {
             // The five bytes push the runtime archive back, so the stored package end is raised
             // by five as well. Otherwise the end would be wrong too, and the gap would not be the
             // only damage.
             b.insert(b.begin() + long(runtime), 5, 0xEE);
             qkpack::StoreUInt32(b, info.imageEnd + 10, uint32_t(info.packageEnd + 5));
         },
         "5 bytes lie between the payload and the runtime archive"},
        {"no PE signature", [](Bytes &b) { b[0x80] = 'X'; }, "rejects the executable's headers"},
        {"runtime archive overwritten",
         [&](Bytes &b) { std::fill(b.begin() + long(runtime), b.end(), 0); },
         "no runtime archive behind the payload archive"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps the damages from adding up.
        Bytes damaged = *good_;
        c.damage(damaged);
        const std::string path = scratch_->path() + "/damaged.exe";
        WriteBytes(path, damaged);
        const QkpackRun run = RunQkpack({"verify", path});
        // Both are needed: the exit code shows that the package was refused, the text that it was
        // refused for this damage.
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.problem), std::string::npos) << run.output;
    }
}

TEST_F(VerifyTest, InspectPrintsLayoutAndEntries) {
    const std::string path = scratch_->path() + "/good.exe";
    const QkpackRun text = RunQkpack({"inspect", path});
    EXPECT_EQ(text.exitCode, 0) << text.output;
    for (const char *expected : {"imageEnd         1536", "header packed (LZMA:4k)", "fw/noise.bin",
                                 "Copy", "2023-11-14T22:13:20Z"}) {
        EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
    }
    const QkpackRun json = RunQkpack({"inspect", "--json", path});
    EXPECT_EQ(json.exitCode, 0) << json.output;
    WriteBytes(scratch_->path() + "/inspect.json", Text(json.output));
    const qkpack::ToolResult reparsed =
        qkpack::RunTool({"python3", "-c",
                         "import json,sys; d=json.load(open(sys.argv[1])); "
                         "print(d['payloadLength'], len(d['payload']['entries']), "
                         "d['runtime']['entries'][-1]['name'])",
                         scratch_->path() + "/inspect.json"});
    EXPECT_EQ(reparsed.output, std::to_string(info_->payloadLength) + " 2 ZUDuve.dll\n");
}

}  // namespace
}  // namespace qkpack_test
