/*
 * Turns the resource section of a PE32 image into a ResourceTree and a tree back into section
 * bytes. ReadLayout checks the headers and lists the sections for both directions; ResourceWalker
 * then follows the three directory levels down to the data. ReplaceResources goes the other way:
 * it checks that the image can be rebuilt, has BuildResourceSection serialise the tree for the
 * section's unchanged address, and splices the result into a copy of the file. Sections behind the
 * resources are appended after it at new addresses, and the headers are patched, the checksum
 * last.
 */
#include "packager/resource_section.h"

#include <algorithm>
#include <cstring>

#include "packager/input_tree.h"
#include "packager/pe_image.h"

namespace qkpack {

namespace {

// Offsets inside the optional header of a PE32 image.
constexpr uint32_t kSizeOfInitializedData = 8;
constexpr uint32_t kSectionAlignment = 32;
constexpr uint32_t kFileAlignment = 36;
constexpr uint32_t kSizeOfImage = 56;
constexpr uint32_t kCheckSum = 64;
constexpr uint32_t kDirectoryCount = 92;
constexpr uint32_t kDirectories = 96;
// Index into the directory table, whose entries hold an address and a size in 8 bytes. The
// resource entry thus starts at 96 + 8 * 2 = 112 in the optional header.
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kRelocationDirectory = 5;
constexpr uint32_t kSectionHeaderBytes = 40;

uint16_t Load16(const uint8_t *bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Division drops the remainder, so 0x1234 with alignment 0x200 gives 0x1400, while a multiple
// stays as it is. The alignment must not be zero.
uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

struct Section {
    std::string name;
    uint32_t header = 0;  // file offset of its section header
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
};

struct ImageLayout {
    uint32_t optional = 0;  // file offset of the optional header
    uint32_t directoryCount = 0;
    std::vector<Section> sections;
    size_t resourceIndex = 0;
};

[[noreturn]] void Damaged(const std::string &why) {
    throw PackError("the stub's resources cannot be read: " + why);
}

ImageLayout ReadLayout(const std::vector<uint8_t> &image) {
    PeFields fields;
    const std::string problem = ReadPeFields(image, &fields);
    if (!problem.empty()) {
        throw PackError("the stub is no 32-bit Windows executable: " + problem);
    }
    ImageLayout layout;
    const uint32_t pe = fields.peOffset;
    // The COFF header follows the 4-byte signature: section count at 4 + 2, optional header size
    // at 4 + 16, and the optional header itself behind the 20 header bytes, at 4 + 20.
    const uint16_t count = Load16(&image[pe + 6]);
    const uint16_t optionalSize = Load16(&image[pe + 20]);
    layout.optional = pe + 24;
    layout.directoryCount = LoadUInt32(&image[layout.optional + kDirectoryCount]);
    const uint64_t table = uint64_t{layout.optional} + optionalSize;
    // The count must exceed 5 so that the relocation entry, the highest one read by a fixed index,
    // exists.
    if (layout.directoryCount <= kRelocationDirectory ||
        kDirectories + 8 * layout.directoryCount > optionalSize ||
        table + uint64_t{count} * kSectionHeaderBytes > image.size()) {
        throw PackError("the stub's headers are cut short");
    }
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t at = static_cast<uint32_t>(table + uint64_t{i} * kSectionHeaderBytes);
        Section section;
        section.header = at;
        section.name.assign(reinterpret_cast<const char *>(&image[at]),
                            strnlen(reinterpret_cast<const char *>(&image[at]), 8));
        section.virtualSize = LoadUInt32(&image[at + 8]);
        section.virtualAddress = LoadUInt32(&image[at + 12]);
        section.rawSize = LoadUInt32(&image[at + 16]);
        section.rawOffset = LoadUInt32(&image[at + 20]);
        // Summed in 64 bits, since two 32-bit fields could wrap to a small value and pass. Later
        // code indexes the image by these fields on the strength of this check.
        if (uint64_t{section.rawOffset} + section.rawSize > image.size()) {
            throw PackError("the stub's section " + section.name + " lies outside the file");
        }
        layout.sections.push_back(section);
    }
    const uint32_t resourceRva =
        LoadUInt32(&image[layout.optional + kDirectories + 8 * kResourceDirectory]);
    // The directory must point at the very start of a section. Resources placed further inside a
    // shared section are refused, because ReplaceResources swaps the whole section.
    auto found = std::find_if(layout.sections.begin(), layout.sections.end(),
                              [&](const Section &s) { return s.virtualAddress == resourceRva; });
    if (resourceRva == 0 || found == layout.sections.end()) {
        throw PackError("the stub has no resource section of its own");
    }
    layout.resourceIndex = static_cast<size_t>(found - layout.sections.begin());
    return layout;
}

// Reads one resource section. It keeps references, so image and section must outlive it, as they
// do in ReadResources. Offsets in directories count from the section start, but data entries hold
// addresses relative to the image.
class ResourceWalker {
  public:
    ResourceWalker(const std::vector<uint8_t> &image, const Section &section)
        : image_(image), section_(section) {
        // Bytes beyond the raw size are not in the file, and those beyond the virtual size are
        // padding, so offsets are held to the smaller of the two.
        size_ = std::min(section.virtualSize, section.rawSize);
    }

    // Tree nodes come into being at the assignment in the innermost loop, so directories without
    // data leave no trace. If the same type, name and language occur twice, the later data wins.
    ResourceTree Walk() {
        ResourceTree tree;
        for (const auto &[type, typeOffset] : Entries(0, 0)) {
            for (const auto &[name, nameOffset] : Entries(typeOffset, 1)) {
                for (const auto &[language, dataOffset] : Entries(nameOffset, 2)) {
                    if (!language.name.empty()) {
                        Damaged("a language is given by name");
                    }
                    tree[type][name][language.number] = Data(dataOffset);
                }
            }
        }
        return tree;
    }

  private:
    const uint8_t *At(uint32_t offset, uint32_t length) const {
        // The order matters: once offset <= size_ holds, the subtraction cannot wrap. With size
        // 100, offset 96 and length 8, the test 8 > 4 throws. The sum offset + length is not
        // formed, as it could wrap for huge values.
        if (offset > size_ || length > size_ - offset) {
            Damaged("an offset points outside the section");
        }
        return &image_[section_.rawOffset + offset];
    }

    // The entries of the directory at `offset`: ids with the offsets they
    // point to (subdirectories below the last level, data entries there).
    std::vector<std::pair<ResourceId, uint32_t>> Entries(uint32_t offset, int level) const {
        const uint8_t *directory = At(offset, 16);
        const uint32_t count = uint32_t{Load16(directory + 12)} + Load16(directory + 14);
        const uint8_t *entries = At(offset + 16, count * 8);
        std::vector<std::pair<ResourceId, uint32_t>> result;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t nameField = LoadUInt32(entries + 8 * i);
            const uint32_t target = LoadUInt32(entries + 8 * i + 4);
            ResourceId id;
            if (nameField & 0x80000000u) {
                const uint32_t at = nameField & 0x7FFFFFFF;
                const uint16_t length = Load16(At(at, 2));
                const uint8_t *text = At(at + 2, uint32_t{length} * 2);
                for (uint16_t c = 0; c < length; ++c) {
                    id.name += static_cast<char16_t>(Load16(text + 2 * c));
                }
            } else {
                id.number = static_cast<uint16_t>(nameField);
            }
            const bool subdirectory = (target & 0x80000000u) != 0;
            // The top bit of the target marks a subdirectory: required at levels 0 and 1, refused
            // at level 2. This also bounds the walk, so a directory that points back to itself
            // ends in an error.
            if (subdirectory != (level < 2)) {
                Damaged("the directory is not three levels deep");
            }
            result.emplace_back(id, target & 0x7FFFFFFF);
        }
        return result;
    }

    ResourceData Data(uint32_t offset) const {
        const uint8_t *entry = At(offset, 16);
        const uint32_t rva = LoadUInt32(entry);
        const uint32_t length = LoadUInt32(entry + 4);
        if (rva < section_.virtualAddress) {
            Damaged("a resource lies before its section");
        }
        const uint8_t *bytes = At(rva - section_.virtualAddress, length);
        ResourceData data;
        data.bytes.assign(bytes, bytes + length);
        data.codePage = LoadUInt32(entry + 8);
        return data;
    }

    const std::vector<uint8_t> &image_;
    const Section &section_;
    uint32_t size_ = 0;
};

void Append32(std::vector<uint8_t> &out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void Append16(std::vector<uint8_t> &out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PadTo(std::vector<uint8_t> &out, size_t alignment) {
    while (out.size() % alignment != 0) {
        out.push_back(0);
    }
}

}  // namespace

// For a named id the number plays no part. std::map iterates in this order, so
// BuildResourceSection writes its directories sorted without a sort of its own.
bool ResourceId::operator<(const ResourceId &other) const {
    // Named entries come before numbered ones, as the loader's search expects.
    const bool named = !name.empty();
    const bool otherNamed = !other.name.empty();
    if (named != otherNamed) {
        return named;
    }
    return named ? name < other.name : number < other.number;
}

ResourceTree ReadResources(const std::vector<uint8_t> &image) {
    const ImageLayout layout = ReadLayout(image);
    return ResourceWalker(image, layout.sections[layout.resourceIndex]).Walk();
}

std::vector<uint8_t> BuildResourceSection(const ResourceTree &tree, uint32_t sectionRva) {
    // Layout: every directory (breadth first), the data entries, the names,
    // then the data, each piece aligned to 8 bytes.
    auto directoryBytes = [](size_t entries) { return 16 + 8 * static_cast<uint32_t>(entries); };
    // Sizes come first because entries written early point to later pieces. One type with one name
    // and one language takes three directories of 24 bytes, so data entries start at 72 and names
    // at 72 + 16 = 88.
    uint32_t directoriesEnd = directoryBytes(tree.size());
    size_t leaves = 0;
    for (const auto &[type, names] : tree) {
        directoriesEnd += directoryBytes(names.size());
        for (const auto &[name, languages] : names) {
            directoriesEnd += directoryBytes(languages.size());
            leaves += languages.size();
        }
    }
    const uint32_t dataEntriesStart = directoriesEnd;
    uint32_t namesStart = dataEntriesStart + static_cast<uint32_t>(16 * leaves);

    std::vector<uint8_t> names;
    std::map<std::u16string, uint32_t> nameOffsets;
    // Equal names share one copy. The loop below adds them before dataStart is fixed; later calls
    // from idField must find them there, as a name added then would shift the data.
    auto nameOffset = [&](const std::u16string &name) {
        auto found = nameOffsets.find(name);
        if (found != nameOffsets.end()) {
            return found->second;
        }
        const uint32_t offset = namesStart + static_cast<uint32_t>(names.size());
        Append16(names, static_cast<uint16_t>(name.size()));
        for (char16_t c : name) {
            Append16(names, static_cast<uint16_t>(c));
        }
        nameOffsets[name] = offset;
        return offset;
    };
    for (const auto &[type, typeNames] : tree) {
        if (!type.name.empty()) {
            nameOffset(type.name);
        }
        for (const auto &[name, languages] : typeNames) {
            if (!name.name.empty()) {
                nameOffset(name.name);
            }
        }
    }
    PadTo(names, 8);
    const uint32_t dataStart = namesStart + static_cast<uint32_t>(names.size());

    std::vector<uint8_t> directories;
    std::vector<uint8_t> dataEntries;
    std::vector<uint8_t> data;
    auto writeDirectory = [&](size_t named, size_t numbered) {
        Append32(directories, 0);  // characteristics
        Append32(directories, 0);  // time stamp: none, for the same bytes every build
        Append32(directories, 0);  // version
        Append16(directories, static_cast<uint16_t>(named));
        Append16(directories, static_cast<uint16_t>(numbered));
    };
    auto idField = [&](const ResourceId &id) {
        return id.name.empty() ? uint32_t{id.number} : (nameOffset(id.name) | 0x80000000u);
    };
    auto countNamed = [](const auto &map) {
        return static_cast<size_t>(std::count_if(
            map.begin(), map.end(), [](const auto &item) { return !item.first.name.empty(); }));
    };

    // Breadth first: the root, the name directories, the language ones.
    uint32_t next = directoryBytes(tree.size());
    writeDirectory(countNamed(tree), tree.size() - countNamed(tree));
    for (const auto &[type, typeNames] : tree) {
        Append32(directories, idField(type));
        Append32(directories, next | 0x80000000u);
        next += directoryBytes(typeNames.size());
    }
    for (const auto &[type, typeNames] : tree) {
        writeDirectory(countNamed(typeNames), typeNames.size() - countNamed(typeNames));
        for (const auto &[name, languages] : typeNames) {
            Append32(directories, idField(name));
            Append32(directories, next | 0x80000000u);
            next += directoryBytes(languages.size());
        }
    }
    // Directory targets count from the section start; without the top bit they mark a data entry,
    // 16 bytes each, written in step with this loop.
    uint32_t leaf = dataEntriesStart;
    for (const auto &[type, typeNames] : tree) {
        for (const auto &[name, languages] : typeNames) {
            writeDirectory(0, languages.size());
            for (const auto &[language, resource] : languages) {
                Append32(directories, language);
                Append32(directories, leaf);
                leaf += 16;
                // The address is relative to the image, hence sectionRva; the finished section is
                // right only at that address.
                Append32(dataEntries, sectionRva + dataStart + static_cast<uint32_t>(data.size()));
                Append32(dataEntries, static_cast<uint32_t>(resource.bytes.size()));
                Append32(dataEntries, resource.codePage);
                Append32(dataEntries, 0);
                data.insert(data.end(), resource.bytes.begin(), resource.bytes.end());
                PadTo(data, 8);
            }
        }
    }
    std::vector<uint8_t> section = directories;
    section.insert(section.end(), dataEntries.begin(), dataEntries.end());
    section.insert(section.end(), names.begin(), names.end());
    section.insert(section.end(), data.begin(), data.end());
    return section;
}

std::vector<uint8_t> ReplaceResources(const std::vector<uint8_t> &image, const ResourceTree &tree) {
    const ImageLayout layout = ReadLayout(image);
    const uint32_t optional = layout.optional;
    // A signature covers the file's bytes and would no longer match after the change.
    if (LoadUInt32(&image[optional + kDirectories + 8 * kSecurityDirectory]) != 0) {
        throw PackError("the stub is signed; its resources cannot be changed");
    }
    const Section &resources = layout.sections[layout.resourceIndex];
    uint32_t fileEnd = 0;
    for (const Section &section : layout.sections) {
        fileEnd = std::max(fileEnd, section.rawOffset + section.rawSize);
    }
    // The copy is put together from the headers and section data, so bytes behind the last section
    // would be lost.
    if (fileEnd != image.size()) {
        throw PackError("the stub carries data behind its last section");
    }
    const uint32_t relocationRva =
        LoadUInt32(&image[optional + kDirectories + 8 * kRelocationDirectory]);
    for (size_t i = 0; i < layout.sections.size(); ++i) {
        const Section &section = layout.sections[i];
        const bool behind = section.virtualAddress > resources.virtualAddress;
        if (behind && section.virtualAddress != relocationRva) {
            // Code may point into it: it cannot move.
            throw PackError("the stub's section " + section.name +
                            " lies behind its resources and cannot move");
        }
        // File order must match address order, since the output keeps the file up to the resources
        // and appends the rest. Sections without file bytes are exempt, as there is nothing of
        // them to place.
        if (behind != (section.rawOffset > resources.rawOffset) && section.rawSize != 0) {
            throw PackError("the stub's sections are not in file order");
        }
    }

    const uint32_t sectionAlignment = LoadUInt32(&image[optional + kSectionAlignment]);
    const uint32_t fileAlignment = LoadUInt32(&image[optional + kFileAlignment]);
    if (sectionAlignment == 0 || fileAlignment == 0) {
        throw PackError("the stub's headers give no alignment");
    }
    std::vector<uint8_t> section = BuildResourceSection(tree, resources.virtualAddress);
    const uint32_t virtualSize = static_cast<uint32_t>(section.size());
    // The virtual size is taken before the padding: 0x1234 bytes with a file alignment of 0x200
    // give a virtual size of 0x1234 and a raw size of 0x1400.
    section.resize(AlignUp(virtualSize, fileAlignment), 0);
    const uint32_t rawSize = static_cast<uint32_t>(section.size());

    std::vector<uint8_t> out(image.begin(), image.begin() + resources.rawOffset);
    out.insert(out.end(), section.begin(), section.end());
    StoreUInt32(out, resources.header + 8, virtualSize);
    StoreUInt32(out, resources.header + 16, rawSize);
    StoreUInt32(out, optional + kDirectories + 8 * kResourceDirectory + 4, virtualSize);
    const uint32_t initialized = LoadUInt32(&image[optional + kSizeOfInitializedData]);
    // The old raw size goes out of the total and the new one in: 0x5000 with 0x1000 replaced by
    // 0x1400 becomes 0x5400.
    StoreUInt32(out, optional + kSizeOfInitializedData, initialized - resources.rawSize + rawSize);

    uint32_t nextRva = AlignUp(resources.virtualAddress + virtualSize, sectionAlignment);
    uint32_t imageEnd = nextRva;
    std::vector<const Section *> behind;
    for (const Section &s : layout.sections) {
        if (s.virtualAddress > resources.virtualAddress) {
            behind.push_back(&s);
        }
    }
    std::sort(behind.begin(), behind.end(), [](const Section *a, const Section *b) {
        return a->virtualAddress < b->virtualAddress;
    });
    for (const Section *moved : behind) {
        const uint32_t rawOffset = static_cast<uint32_t>(out.size());
        out.insert(out.end(), image.begin() + moved->rawOffset,
                   image.begin() + moved->rawOffset + moved->rawSize);
        StoreUInt32(out, moved->header + 12, nextRva);
        StoreUInt32(out, moved->header + 20, moved->rawSize ? rawOffset : 0);
        // Directories that point into the moved section move with it.
        for (uint32_t d = 0; d < layout.directoryCount && d < 16; ++d) {
            const size_t entry = optional + kDirectories + 8 * d;
            const uint32_t rva = LoadUInt32(&image[entry]);
            // The security entry holds a file offset and no address, so it stays out. The distance
            // into the section is kept: 0x9010 in a section moved from 0x9000 to 0xB000 becomes
            // 0xB010.
            if (d != kSecurityDirectory && rva >= moved->virtualAddress &&
                rva < moved->virtualAddress + std::max(moved->virtualSize, moved->rawSize)) {
                StoreUInt32(out, entry, rva - moved->virtualAddress + nextRva);
            }
        }
        // A virtual size of zero still counts as one byte, so the next section cannot land on the
        // same address.
        nextRva = AlignUp(nextRva + std::max(moved->virtualSize, 1u), sectionAlignment);
        imageEnd = nextRva;
    }
    StoreUInt32(out, optional + kSizeOfImage, imageEnd);
    // Last, because the sum covers the header fields stored above.
    StoreUInt32(out, optional + kCheckSum, PeChecksum({&out}, optional + kCheckSum));
    return out;
}

}  // namespace qkpack
