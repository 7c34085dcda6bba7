// The resource section rebuilt in an image made in memory: the tree reads
// back, the sections behind it move by whole pages with the directories
// that point into them, the headers and the checksum follow; images whose
// resources cannot be rebuilt safely are refused.
#include <cstring>
#include <functional>

#include "gtest/gtest.h"
#include "packager/input_tree.h"
#include "packager/pe_image.h"
#include "packager/resource_section.h"
#include "packager/stub_branding.h"
#include "packager_fixtures.h"

namespace qkpack_test {
namespace {

using qkpack::ResourceId;
using qkpack::ResourceTree;

// The headers sit where MakeImage puts them: optional header at 0x98, section headers at 0x178, 40
// bytes each. In the tests below, kOptional + 96 + 8 * n is data directory n (2 resources, 4
// certificates, 5 relocations). Within a section header, +8 is the virtual size, +12 the RVA, +16
// the raw size and +20 the raw offset.
constexpr uint32_t kPe = 0x80;
constexpr uint32_t kOptional = kPe + 24;
constexpr uint32_t kSections = kOptional + 224;
constexpr uint32_t kPage = 0x1000;

void Put32(Bytes &b, size_t at, uint32_t v) {
    qkpack::StoreUInt32(b, at, v);
}

uint32_t Get32(const Bytes &b, size_t at) {
    return qkpack::LoadUInt32(&b[at]);
}

// Keyed by type, then name, then language. The tree mixes numbered and named entries because the
// two kinds are stored differently in a resource directory.
ResourceTree SmallTree() {
    ResourceTree tree;
    tree[ResourceId::Number(qkpack::kResourceString)][ResourceId::Number(1)][0x409] = {
        qkpack::ReplaceBlockString({}, 0, u"Generic"), 0};
    tree[ResourceId::Number(qkpack::kResourceManifest)][ResourceId::Number(1)][0x409] = {
        Text("<assembly/>"), 0};
    tree[ResourceId::Number(qkpack::kResourceIconGroup)][ResourceId::Name(u"MAINICON")][0x409] = {
        Text("group"), 0};
    return tree;
}

// .text, .rsrc and .reloc (or another section's name), each one page.
Bytes MakeImage(const ResourceTree &tree, const char *last = ".reloc") {
    const uint32_t count = 3;
    Bytes b(0x400 + 3 * 0x200, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kPe);
    Put32(b, kPe, 0x4550);
    b[kPe + 4] = 0x4C;
    b[kPe + 5] = 0x01;
    b[kPe + 6] = count;
    b[kPe + 20] = 224;
    b[kOptional] = 0x0B;
    b[kOptional + 1] = 0x01;
    Put32(b, kOptional + 32, kPage);  // section alignment
    Put32(b, kOptional + 36, 0x200);  // file alignment
    // One page for the headers and one for each of the three sections.
    Put32(b, kOptional + 56, 4 * kPage);
    Put32(b, kOptional + 92, 16);
    const char *names[] = {".text", ".rsrc", last};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = kSections + 40 * i;
        std::copy(names[i], names[i] + strlen(names[i]), b.begin() + at);
        Put32(b, at + 8, 0x200);
        // The sections get RVAs 0x1000, 0x2000 and 0x3000, and raw data at 0x400, 0x600 and 0x800.
        Put32(b, at + 12, kPage * (i + 1));
        Put32(b, at + 16, 0x200);
        Put32(b, at + 20, 0x400 + 0x200 * i);
    }
    // The relocations: one block for .text.
    const uint32_t reloc = 0x400 + 2 * 0x200;
    // A block is an 8-byte header and 16-bit entries, so 12 bytes hold two. The first, 0x3010, is
    // a 32-bit fix-up (type 3) at offset 0x10 of the page; the second stays zero and pads the
    // block to a multiple of 4.
    Put32(b, reloc, kPage);
    Put32(b, reloc + 4, 12);
    b[reloc + 8] = 0x10;
    b[reloc + 9] = 0x30;
    Put32(b, kOptional + 96 + 8 * 2, 2 * kPage);
    // Under another name the third section is not announced as relocations, so it counts as
    // contents that have to stay at their address.
    if (strcmp(last, ".reloc") == 0) {
        Put32(b, kOptional + 96 + 8 * 5, 3 * kPage);
        Put32(b, kOptional + 96 + 8 * 5 + 4, 12);
    }
    // Resource data entries hold RVAs, not offsets into the section, so the tree must be built for
    // the address given in the section header. It also has to fit 0x200 raw bytes, or it would run
    // into the third section's data at 0x800.
    const Bytes section = qkpack::BuildResourceSection(tree, 2 * kPage);
    EXPECT_LE(section.size(), 0x200u);
    std::copy(section.begin(), section.end(), b.begin() + 0x400 + 0x200);
    Put32(b, kOptional + 96 + 8 * 2 + 4, static_cast<uint32_t>(section.size()));
    return b;
}

TEST(ResourceSectionTest, GrownResourcesMoveTheRelocationsByWholePages) {
    const Bytes image = MakeImage(SmallTree());
    EXPECT_EQ(qkpack::ReadResources(image), SmallTree());

    ResourceTree grown = SmallTree();
    // Three pages of noise plus the directories and the small entries need more than three pages
    // but fewer than four. From 0x2000 the section thus ends between 0x5000 and 0x6000, which puts
    // .reloc at 0x6000 and the end of the image at 0x7000.
    grown[ResourceId::Number(qkpack::kResourceIcon)][ResourceId::Number(1)][0x409] = {
        Filler(3 * kPage, 5, false), 0};
    const Bytes out = qkpack::ReplaceResources(image, grown);
    EXPECT_EQ(qkpack::ReadResources(out), grown);

    const uint32_t rsrcSize = Get32(out, kSections + 40 + 8);
    EXPECT_GT(rsrcSize, 3 * kPage);
    EXPECT_EQ(Get32(out, kOptional + 96 + 8 * 2 + 4), rsrcSize);
    const uint32_t relocRva = Get32(out, kSections + 80 + 12);
    EXPECT_EQ(relocRva, 6 * kPage) << "the first page boundary behind the grown resources";
    EXPECT_EQ(Get32(out, kOptional + 96 + 8 * 5), relocRva) << "the directory moved with it";
    EXPECT_EQ(Get32(out, kOptional + 96 + 8 * 5 + 4), 12u);
    EXPECT_EQ(Get32(out, kOptional + 56), 7 * kPage) << "SizeOfImage";
    const uint32_t relocRaw = Get32(out, kSections + 80 + 20);
    EXPECT_EQ(relocRaw % 0x200, 0u);
    EXPECT_EQ(relocRaw + Get32(out, kSections + 80 + 16), out.size()) << "nothing behind it";
    // The block's bytes stay as they were: they describe .text, which lies in front of the
    // resources and does not move.
    EXPECT_EQ(Bytes(out.begin() + relocRaw, out.begin() + relocRaw + 12),
              Bytes(image.begin() + 0x800, image.begin() + 0x80C));
    // The checksum leaves out its own field, so that field's position is passed in. MakeImage
    // leaves it zero, so the second check shows that a value was written.
    EXPECT_EQ(Get32(out, kOptional + 64), qkpack::PeChecksum({&out}, kOptional + 64));
    EXPECT_NE(Get32(out, kOptional + 64), 0u);
}

// Each case changes one thing in an image that is otherwise accepted, and the message is compared
// in full, so a refusal for another reason fails the test too.
TEST(ResourceSectionTest, ImagesThatCannotBeRebuiltAreRefused) {
    const struct {
        const char *what;
        std::function<Bytes()> image;
        const char *message;
    } cases[] = {
        {"signed",
         [] {
             Bytes b = MakeImage(SmallTree());
             // For the certificate table, the directory's first value is a file offset. The filled
             // entry alone has to cause the refusal, as no certificate is there: the file ends at
             // 0xA00.
             Put32(b, kOptional + 96 + 8 * 4, 0x1000);
             Put32(b, kOptional + 96 + 8 * 4 + 4, 8);
             return b;
         },
         "the stub is signed; its resources cannot be changed"},
        {"data behind the last section",
         [] {
             Bytes b = MakeImage(SmallTree());
             b.resize(b.size() + 16, 0);
             return b;
         },
         "the stub carries data behind its last section"},
        {"code behind the resources", [] { return MakeImage(SmallTree(), ".data"); },
         "the stub's section .data lies behind its resources and cannot move"},
        {"no resource section",
         [] {
             Bytes b = MakeImage(SmallTree());
             // The section keeps its name .rsrc and only the directory's address is cleared, so
             // the name alone must not be enough to find the resources.
             Put32(b, kOptional + 96 + 8 * 2, 0);
             return b;
         },
         "the stub has no resource section of its own"},
        {"resource offset outside the section",
         [] {
             Bytes b = MakeImage(SmallTree());
             // 0x600 is the raw start of .rsrc. Behind the 16-byte root directory comes the first
             // entry, whose second half is the offset; the top bit marks a subdirectory. 0x7000
             // lies far outside a section of 0x200 bytes.
             Put32(b, 0x600 + 16 + 4, 0x80000000u | 0x7000);  // the first type's directory
             return b;
         },
         "the stub's resources cannot be read: an offset points outside the section"},
    };
    for (const auto &c : cases) {
        try {
            // As branding does: read the tree, then write it back.
            const Bytes image = c.image();
            qkpack::ReplaceResources(image, qkpack::ReadResources(image));
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const qkpack::PackError &error) {
            EXPECT_STREQ(error.what(), c.message) << c.what;
        }
    }
}

// The strings are set in the order 1, 4, 0. The last call puts text in front of strings already
// stored, so those have to move and still come out whole.
TEST(ResourceSectionTest, StringBlockKeepsTheOtherStrings) {
    Bytes block = qkpack::ReplaceBlockString({}, 1, u"Fatal Error");
    block = qkpack::ReplaceBlockString(block, 4, u"corrupted");
    block = qkpack::ReplaceBlockString(block, 0, u"Acme \u00e9");
    const Bytes expected = [] {
        Bytes b;
        auto add = [&b](const std::u16string &s) {
            b.push_back(static_cast<uint8_t>(s.size()));
            b.push_back(0);
            for (char16_t c : s) {
                b.push_back(static_cast<uint8_t>(c));
                b.push_back(static_cast<uint8_t>(c >> 8));
            }
        };
        for (const std::u16string &s :
             {std::u16string(u"Acme \u00e9"), std::u16string(u"Fatal Error"), std::u16string(),
              std::u16string(), std::u16string(u"corrupted")}) {
            add(s);
        }
        // A block always holds 16 strings. Five are written above, and each of the other 11 is an
        // empty one, just a 16-bit length of zero.
        b.resize(b.size() + 2 * 11, 0);
        return b;
    }();
    EXPECT_EQ(block, expected);
    Bytes cut = block;
    // 200 UTF-16 units would take 400 bytes, while the whole block has 84.
    cut[0] = 200;  // a length beyond the block
    EXPECT_THROW(qkpack::ReplaceBlockString(cut, 0, u"x"), qkpack::PackError);
}

}  // namespace
}  // namespace qkpack_test
