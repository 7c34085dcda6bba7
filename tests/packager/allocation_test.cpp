// Packages whose archives declare sizes no 32-bit program can allocate, in
// the shapes a fuzzing campaign found: each must fail verify with a message
// naming what asked for the memory, without the packager taking it.
#include <filesystem>

#include "format/package_layout.h"
#include "gtest/gtest.h"
#include "packager/block_compressor.h"
#include "packager/package_reader.h"
#include "packager/pe_image.h"
#include "packager/seven_zip_writer.h"
#include "packager/text_utf.h"
#include "packager_fixtures.h"

namespace qkpack_test {
namespace {

// The value is 3221225472, the number the packed header case expects in its message. It lies above
// the 2147483648 bytes the refusals quote, yet still fits in 32 unsigned bits. Braces make the 3 a
// 64-bit value before the shift, since 3 << 30 does not fit in a 32-bit int.
constexpr uint64_t kThreeGiB = uint64_t{3} << 30;
// Printed raw, these bytes would set a terminal's title and clear its screen. The plain tail lets
// a case look for big.bin' in a message however the control characters before it are shown.
const char kEscapingName[] = "\x1b]0;title\x07\x1b[2Jbig.bin";

// One LZMA coder with a 4 KiB dictionary: its own buffers stay small.
qkpack::CompressedBlock LzmaBlock(uint64_t declaredSize) {
    qkpack::CompressedBlock block;
    block.folderRecord = {0x01, 0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0x00, 0x10, 0x00, 0x00};
    // Must equal the length of packedData below, so that the declared unpacked size is the one
    // claim the data cannot meet.
    block.packSizes = {8};
    block.coderUnpackSizes = {declaredSize};
    block.packedData = Bytes(8, 0);
    return block;
}

// The name goes into both the entry list and the block, which tie the file to its data. The block
// is copied first, so the caller's stays without names.
qkpack::ArchiveContent OneEntry(const std::string &name, const qkpack::CompressedBlock &block,
                                uint64_t size) {
    qkpack::ArchiveContent content;
    content.entries = {{name, 0, 0x20}};
    qkpack::CompressedBlock withEntry = block;
    withEntry.names = {name};
    withEntry.sizes = {size};
    withEntry.crcs = {0};
    content.blocks = {withEntry};
    return content;
}

class AllocationTest : public ::testing::Test {
  protected:
    // Packs once for the whole suite, since each test needs only the finished bytes. A failed
    // ASSERT returns from here with good_ and info_ still null.
    static void SetUpTestSuite() {
        scratch_ = new qkpack::TempFolder();
        const std::string root = scratch_->path();
        WriteBytes(root + "/stub.exe", MakePeImage(false));
        WriteRuntimeFolder(root + "/runtime");
        WriteTree(root + "/payload", {{"a.bin", Filler(3000, 1, false)}});
        const QkpackRun run =
            RunQkpack({"pack", "--stub", root + "/stub.exe", "--payload", root + "/payload",
                       "--runtime", root + "/runtime", "-o", root + "/good.exe"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        good_ = new Bytes(ReadBytes(root + "/good.exe"));
        // Read from the same file as good_, so its offsets can index those bytes directly.
        info_ = new qkpack::PackageInfo(qkpack::ReadPackage(root + "/good.exe", false));
    }
    static void TearDownTestSuite() {
        // Deleting null does nothing, so this also serves a set-up that stopped halfway.
        delete info_;
        delete good_;
        delete scratch_;
    }

    // The sound package with its payload archive replaced.
    static Bytes WithPayload(const Bytes &payload) {
        // Keeps the image and the runtime as they were and rebuilds the header between them, so
        // the new archive is what sets the result apart from the good package.
        const qkpack::PackageInfo &info = *info_;
        Bytes out(good_->begin(), good_->begin() + long(info.imageEnd));
        // Runs to the package's end, so bytes after the runtime's start are carried over too,
        // while anything beyond packageEnd is dropped.
        const Bytes runtime(good_->begin() + long(info.runtime.offset),
                            good_->begin() + long(info.packageEnd));
        // Computed anew because the new payload may have another length. The terms stand in the
        // order in which the parts are appended below, and a part added there must be added here.
        const uint64_t packageEnd =
            info.imageEnd + kPackageHeaderBytes + payload.size() + runtime.size();
        uint8_t header[kPackageHeaderBytes];
        EncodePackageHeader(payload.size(), packageEnd, header);
        out.insert(out.end(), header, header + kPackageHeaderBytes);
        out.insert(out.end(), payload.begin(), payload.end());
        out.insert(out.end(), runtime.begin(), runtime.end());
        return out;
    }

    static qkpack::TempFolder *scratch_;
    static Bytes *good_;
    static qkpack::PackageInfo *info_;
};

// Static members need a definition outside the class; starting at null is what makes an early
// tear-down harmless.
qkpack::TempFolder *AllocationTest::scratch_ = nullptr;
Bytes *AllocationTest::good_ = nullptr;
qkpack::PackageInfo *AllocationTest::info_ = nullptr;

TEST_F(AllocationTest, HugeDeclarationsFailVerifyNamingTheBlock) {
    const std::string root = scratch_->path();
    // BCJ2's call and jump streams, decoded into buffers of their own.
    WriteTree(root + "/code", {{"tool.exe", Filler(20000, 3, true)}});
    std::filesystem::create_directories(root + "/scratch");
    const std::vector<std::string> bcj2Method = {"-m0=BCJ2", "-m1=LZMA:d=1m", "-m2=LZMA:d=1m",
                                                 "-m3=LZMA:d=1m", "-mb0:1", "-mb0s1:2",
                                                 "-mb0s2:3"};
    qkpack::CompressedBlock bcj2 =
        qkpack::CompressBlock("7zz", root + "/code", {"tool.exe"}, bcj2Method, root + "/scratch");
    ASSERT_EQ(bcj2.coderUnpackSizes.size(), 4u);
    bcj2.coderUnpackSizes[0] = kThreeGiB;
    bcj2.coderUnpackSizes[1] = kThreeGiB;
    qkpack::ArchiveContent bcj2Content;
    bcj2Content.entries = {{"tool.exe", 0, 0x20}};
    bcj2Content.blocks = {bcj2};

    qkpack::ArchiveContent oneEmpty;
    oneEmpty.entries = {{"empty.txt", 0, 0x20}};
    oneEmpty.emptyFiles = {"empty.txt"};

    const struct {
        const char *what;
        Bytes payload;
        const char *problem;
        bool refusedAllocation;
    } cases[] = {
        // An LZMA block streams through its small dictionary: nothing asks for
        // the declared gigabytes, and the tiny stream ends as a data error.
        {"a block declared at 3 GiB behind a tiny stream",
         qkpack::AssembleArchive(OneEntry(kEscapingName, LzmaBlock(kThreeGiB), kThreeGiB)),
         "big.bin' does not extract: SZ_ERROR_DATA", false},
        {"a packed header declared at 3 GiB",
         qkpack::AssembleArchiveWithPackedHeader(oneEmpty, LzmaBlock(kThreeGiB), 0),
         "the payload archive's header asks for 3221225472 bytes in one piece", true},
        {"BCJ2 side streams declared at 3 GiB", qkpack::AssembleArchive(bcj2Content),
         "payload block 0 (BCJ2", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = root + "/hostile.exe";
        WriteBytes(path, WithPayload(c.payload));
        const QkpackRun verify = RunQkpack({"verify", path});
        EXPECT_EQ(verify.exitCode, 1) << verify.output;
        EXPECT_NE(verify.output.find(c.problem), std::string::npos) << verify.output;
        EXPECT_EQ(verify.output.find("the start-up program allocates at most 2147483648") !=
                      std::string::npos,
                  c.refusedAllocation)
            << verify.output;
        EXPECT_EQ(verify.output.find("verify: OK"), std::string::npos);
        const QkpackRun inspect = RunQkpack({"inspect", path});
        EXPECT_EQ(inspect.output.find('\x1b'), std::string::npos) << inspect.output;
        EXPECT_EQ(inspect.output.find('\x07'), std::string::npos);
    }
}

TEST_F(AllocationTest, InspectShowsControlCharactersInNamesEscaped) {
    const std::string path = scratch_->path() + "/named.exe";
    // Declares just 8 bytes, which keeps the sizes out of the way: the name is the subject here.
    WriteBytes(path,
               WithPayload(qkpack::AssembleArchive(OneEntry(kEscapingName, LzmaBlock(8), 8))));
    const QkpackRun inspect = RunQkpack({"inspect", path});
    // The doubled backslashes make this search for visible text: one ESC byte must come out as the
    // four characters \x1B, with capital hex digits.
    EXPECT_NE(inspect.output.find("\\x1B]0;title\\x07\\x1B[2Jbig.bin"), std::string::npos)
        << inspect.output;
    EXPECT_EQ(inspect.output.find('\x1b'), std::string::npos);
}

// The strings are std::string so that a NUL can sit inside one; its length of 5 counts n, u, l,
// NUL and x. The bytes C2 9B decode to U+009B and are escaped as one character, while a lone C2 at
// the end stays as it is. The csi literal is split because 31 would otherwise be read as more hex
// digits of \x9b.
TEST(EscapeControls, Table) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain/name.txt", "plain/name.txt"},
        {"tab\there", "tab\\x09here"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7F"},
        {"csi\xc2\x9b"
         "31m",
         "csi\\u009B31m"},                     // U+009B, the one-byte escape sequence opener
        {"nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok"},  // U+00A0 is printable
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"cut\xc2", "cut\xc2"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qkpack::EscapeControls(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace qkpack_test
