// The resources of a 32-bit Windows image as a tree (type, name, language),
// read from and written back into its resource section. Writing rebuilds
// the section in place, moves the sections behind it (the base
// relocations), and updates the headers and the image checksum.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qkpack {

// A resource type or name: a number, or a name (upper case by convention).
struct ResourceId {
    uint16_t number = 0;
    std::u16string name;  // empty: the number counts

    static ResourceId Number(uint16_t value) { return {value, {}}; }
    static ResourceId Name(const std::u16string &value) { return {0, value}; }
    bool operator<(const ResourceId &other) const;
    bool operator==(const ResourceId &other) const {
        return number == other.number && name == other.name;
    }
};

constexpr uint16_t kResourceIcon = 3;
constexpr uint16_t kResourceString = 6;
constexpr uint16_t kResourceIconGroup = 14;
constexpr uint16_t kResourceVersion = 16;
constexpr uint16_t kResourceManifest = 24;

struct ResourceData {
    std::vector<uint8_t> bytes;
    uint32_t codePage = 0;
    bool operator==(const ResourceData &other) const {
        return bytes == other.bytes && codePage == other.codePage;
    }
};

// type -> name -> language -> data
using ResourceTree = std::map<ResourceId, std::map<ResourceId, std::map<uint16_t, ResourceData>>>;

// Reads the resource tree of `image`. Throws PackError when the image has
// no resource section or it is damaged.
ResourceTree ReadResources(const std::vector<uint8_t> &image);

// The image with its resource section replaced by `tree`. Throws PackError
// for images whose resource section cannot be rebuilt (signed, followed by
// sections other than relocations, or with data behind the last section).
std::vector<uint8_t> ReplaceResources(const std::vector<uint8_t> &image, const ResourceTree &tree);

// The resource section's bytes for `tree` placed at `sectionRva`.
std::vector<uint8_t> BuildResourceSection(const ResourceTree &tree, uint32_t sectionRva);

}  // namespace qkpack
