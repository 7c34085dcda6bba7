// Brands the generic start-up program: its title (string 0 of the string
// table), its icon group and its version block, written into the image's
// resources; everything else of the stub, its manifest included, is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packager/package_description.h"
#include "packager/picture_files.h"

namespace qkpack {

struct StubBranding {
    std::string title;
    std::vector<IconImage> icon;  // empty: the stub's own icon stays
    VersionDescription version;
    std::string originalFilename;  // the package's file name
};

// Throws PackError when the stub cannot carry the branding.
std::vector<uint8_t> BrandStub(const std::vector<uint8_t> &stub, const StubBranding &branding);

// The string-table block (16 strings) with string `index` replaced.
std::vector<uint8_t> ReplaceBlockString(const std::vector<uint8_t> &block, size_t index,
                                        const std::u16string &text);

// A version resource (VS_VERSIONINFO) for US English, Unicode.
std::vector<uint8_t> BuildVersionResource(const VersionDescription &version,
                                          const std::string &originalFilename);

}  // namespace qkpack
