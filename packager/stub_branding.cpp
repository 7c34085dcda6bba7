/*
 * Gives a stub program its own title, icon and version details by editing its resources. BrandStub
 * reads the resource tree, changes string 0, swaps in the icons if there are some, puts a new
 * version resource in place of the old and has ReplaceResources build the new image. The helpers
 * above it serialise the binary forms: string blocks, icon groups and nested version nodes.
 * Languages are looked up before old resources are erased, so the new ones keep the language of
 * those they replace.
 */
#include "packager/stub_branding.h"

#include "packager/resource_section.h"
#include "packager/text_utf.h"

namespace qkpack {

namespace {

constexpr uint16_t kUsEnglish = 0x409;
constexpr uint16_t kUnicodeCodePage = 1200;
constexpr size_t kBlockStrings = 16;

void Append16(std::vector<uint8_t> &out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Append32(std::vector<uint8_t> &out, uint32_t value) {
    Append16(out, static_cast<uint16_t>(value));
    Append16(out, static_cast<uint16_t>(value >> 16));
}

void PadTo4(std::vector<uint8_t> &out) {
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

std::u16string Wide(const std::string &utf8) {
    std::u16string wide;
    Utf8ToUtf16(utf8, &wide);
    return wide;
}

// One node of a version resource: length, value length, type, key, value,
// children, each part starting on a 32-bit boundary.
std::vector<uint8_t> VersionNode(const std::u16string &key, const std::vector<uint8_t> &value,
                                 uint16_t valueLength, bool text,
                                 const std::vector<std::vector<uint8_t>> &children) {
    // The first two bytes hold a place for the length, filled in at the end when it is known.
    // Padding is measured from the node's start, which works because parents also place children
    // on 32-bit boundaries. The key Translation with a 4-byte value takes 6 + 24 = 30, padded to
    // 32, plus 4, so 36 bytes.
    std::vector<uint8_t> node = {0, 0};
    Append16(node, valueLength);
    Append16(node, text ? 1 : 0);
    for (char16_t c : key) {
        Append16(node, static_cast<uint16_t>(c));
    }
    Append16(node, 0);
    PadTo4(node);
    node.insert(node.end(), value.begin(), value.end());
    for (const std::vector<uint8_t> &child : children) {
        PadTo4(node);
        node.insert(node.end(), child.begin(), child.end());
    }
    node[0] = static_cast<uint8_t>(node.size());
    node[1] = static_cast<uint8_t>(node.size() >> 8);
    return node;
}

std::vector<uint8_t> StringNode(const std::string &key, const std::string &value) {
    const std::u16string wide = Wide(value);
    std::vector<uint8_t> bytes;
    for (char16_t c : wide) {
        Append16(bytes, static_cast<uint16_t>(c));
    }
    Append16(bytes, 0);
    // For text the value length counts UTF-16 units with the terminator, not bytes: "1.0" gives 4.
    return VersionNode(Wide(key), bytes, static_cast<uint16_t>(wide.size() + 1), true, {});
}

// Parts {1, 2, 3, 4} give 0x00010002 here and 0x00030004 in Low.
uint32_t High(const uint16_t parts[4]) {
    return uint32_t{parts[0]} << 16 | parts[1];
}

uint32_t Low(const uint16_t parts[4]) {
    return uint32_t{parts[2]} << 16 | parts[3];
}

std::vector<uint8_t> IconGroup(const std::vector<IconImage> &images) {
    std::vector<uint8_t> group;
    Append16(group, 0);
    Append16(group, 1);
    Append16(group, static_cast<uint16_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage &image = images[i];
        group.push_back(image.width);
        group.push_back(image.height);
        group.push_back(image.colorCount);
        group.push_back(0);
        Append16(group, image.planes);
        Append16(group, image.bitCount);
        Append32(group, static_cast<uint32_t>(image.data.size()));
        // The id of the icon resource with this image's data; BrandStub numbers those from 1 in
        // the same order, and the two must stay in step.
        Append16(group, static_cast<uint16_t>(i + 1));
    }
    return group;
}

// The language the stub's own resources of `type` use, else US English.
uint16_t LanguageOf(const ResourceTree &tree, uint16_t type) {
    // The first name's first language decides. Empty levels are checked because begin() of an
    // empty map must not be read.
    auto found = tree.find(ResourceId::Number(type));
    if (found == tree.end() || found->second.empty() || found->second.begin()->second.empty()) {
        return kUsEnglish;
    }
    return found->second.begin()->second.begin()->first;
}

}  // namespace

std::vector<uint8_t> ReplaceBlockString(const std::vector<uint8_t> &block, size_t index,
                                        const std::u16string &text) {
    // Strings missing at the end of the block stay empty, and an empty block gives sixteen empty
    // strings. The index must be below 16.
    std::vector<std::u16string> strings(kBlockStrings);
    size_t at = 0;
    for (size_t i = 0; i < kBlockStrings && at + 2 <= block.size(); ++i) {
        const size_t length = block[at] | block[at + 1] << 8;
        at += 2;
        if (length * 2 > block.size() - at) {
            throw PackError("the stub's string table is damaged");
        }
        for (size_t c = 0; c < length; ++c, at += 2) {
            strings[i] += static_cast<char16_t>(block[at] | block[at + 1] << 8);
        }
    }
    strings[index] = text;
    std::vector<uint8_t> out;
    // Empty strings still get their zero length, since a string is found by counting from the
    // start of the block.
    for (const std::u16string &s : strings) {
        Append16(out, static_cast<uint16_t>(s.size()));
        for (char16_t c : s) {
            Append16(out, static_cast<uint16_t>(c));
        }
    }
    return out;
}

std::vector<uint8_t> BuildVersionResource(const VersionDescription &version,
                                          const std::string &originalFilename) {
    // Thirteen 32-bit fields, 52 bytes in all, which becomes the value length of the root node.
    std::vector<uint8_t> fixed;
    Append32(fixed, 0xFEEF04BD);  // signature
    Append32(fixed, 0x00010000);  // structure version
    Append32(fixed, High(version.fileVersion));
    Append32(fixed, Low(version.fileVersion));
    Append32(fixed, High(version.productVersion));
    Append32(fixed, Low(version.productVersion));
    Append32(fixed, 0x3F);     // flags mask
    Append32(fixed, 0);        // flags
    Append32(fixed, 0x40004);  // Windows NT, 32-bit
    Append32(fixed, 1);        // an application
    Append32(fixed, 0);        // subtype
    Append32(fixed, 0);        // no file date
    Append32(fixed, 0);

    // setup.exe becomes setup, and a.b.exe becomes a.b; a name whose only dot comes first, such as
    // .exe, is kept.
    std::string internalName = originalFilename;
    const size_t dot = internalName.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        internalName.erase(dot);
    }
    const std::pair<const char *, std::string> values[] = {
        {"CompanyName", version.company},         {"FileDescription", version.description},
        {"FileVersion", version.fileVersionText}, {"InternalName", internalName},
        {"LegalCopyright", version.copyright},    {"OriginalFilename", originalFilename},
        {"ProductName", version.product},         {"ProductVersion", version.productVersionText},
    };
    std::vector<std::vector<uint8_t>> strings;
    for (const auto &[key, value] : values) {
        if (!value.empty()) {
            strings.push_back(StringNode(key, value));
        }
    }
    // The key is the language and code page in hex, 0x0409 and 0x04B0 (1200), and must match the
    // Translation value below, by which readers find the table.
    const std::vector<uint8_t> table = VersionNode(u"040904B0", {}, 0, true, strings);
    const std::vector<uint8_t> stringInfo = VersionNode(u"StringFileInfo", {}, 0, true, {table});
    std::vector<uint8_t> translation;
    Append16(translation, kUsEnglish);
    Append16(translation, kUnicodeCodePage);
    const std::vector<uint8_t> var = VersionNode(u"Translation", translation, 4, false, {});
    const std::vector<uint8_t> varInfo = VersionNode(u"VarFileInfo", {}, 0, true, {var});
    return VersionNode(u"VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), false,
                       {stringInfo, varInfo});
}

std::vector<uint8_t> BrandStub(const std::vector<uint8_t> &stub, const StubBranding &branding) {
    ResourceTree tree = ReadResources(stub);
    const ResourceId strings = ResourceId::Number(kResourceString);
    const ResourceId firstBlock = ResourceId::Number(1);
    const uint16_t stringLanguage = LanguageOf(tree, kResourceString);
    // String block n holds the strings from 16 * (n - 1) on, so string 0 is in block 1. A block
    // the stub lacks is created here, empty.
    ResourceData &block = tree[strings][firstBlock][stringLanguage];
    block.bytes = ReplaceBlockString(block.bytes, 0, Wide(branding.title));

    if (!branding.icon.empty()) {
        const uint16_t language = LanguageOf(tree, kResourceIconGroup);
        ResourceId groupName = ResourceId::Name(u"MAINICON");
        auto groups = tree.find(ResourceId::Number(kResourceIconGroup));
        // The old group name is reused so that a lookup by it still finds an icon; MAINICON serves
        // if there was none. It has to be read before the erase.
        if (groups != tree.end() && !groups->second.empty()) {
            groupName = groups->second.begin()->first;
        }
        tree.erase(ResourceId::Number(kResourceIcon));
        tree.erase(ResourceId::Number(kResourceIconGroup));
        for (size_t i = 0; i < branding.icon.size(); ++i) {
            tree[ResourceId::Number(kResourceIcon)][ResourceId::Number(
                static_cast<uint16_t>(i + 1))][language] = {branding.icon[i].data, 0};
        }
        tree[ResourceId::Number(kResourceIconGroup)][groupName][language] = {
            IconGroup(branding.icon), 0};
    }

    // Read before the erase; afterwards LanguageOf would fall back to US English.
    const uint16_t versionLanguage = LanguageOf(tree, kResourceVersion);
    tree.erase(ResourceId::Number(kResourceVersion));
    tree[ResourceId::Number(kResourceVersion)][ResourceId::Number(1)][versionLanguage] = {
        BuildVersionResource(branding.version, branding.originalFilename), 0};
    return ReplaceResources(stub, tree);
}

}  // namespace qkpack
