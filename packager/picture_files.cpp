/*
 * Checks PNG and icon files chunk by chunk and entry by entry, without decoding pixels.
 * ReadIconFile walks the icon's directory, copies out each image and hands it to CheckPngFile or
 * CheckBmpIconImage by its first bytes. Problems travel as phrases that begin with a verb, so that
 * a name can be put in front; an empty string means success. Sizes and offsets come from the file,
 * so they are held against the bytes present before data is read through them.
 */
#include "packager/picture_files.h"

#include "packager/crc32.h"

namespace qkpack {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t BigEndian32(const uint8_t *bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           uint32_t{bytes[3]};
}

uint32_t Little32(const uint8_t *bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

uint16_t Little16(const uint8_t *bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

bool IsPng(const uint8_t *bytes, size_t size) {
    if (size < sizeof kPngSignature) {
        return false;
    }
    for (size_t i = 0; i < sizeof kPngSignature; ++i) {
        if (bytes[i] != kPngSignature[i]) {
            return false;
        }
    }
    return true;
}

// Pairs of colour type and bit depth that PNG allows. A palette image (3) stops at 8 bits, while
// the types with several samples a pixel (2, 4, 6) start there.
bool ValidDepth(uint8_t colourType, uint8_t depth) {
    switch (colourType) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

// A BMP icon image: BITMAPINFOHEADER, palette, XOR and AND masks.
std::string CheckBmpIconImage(const std::vector<uint8_t> &data, uint32_t width, uint32_t height) {
    if (data.size() < 40 || Little32(&data[0]) != 40) {
        return "is neither PNG nor a bitmap with a 40-byte header";
    }
    const int32_t bmpWidth = static_cast<int32_t>(Little32(&data[4]));
    const int32_t bmpHeight = static_cast<int32_t>(Little32(&data[8]));
    const uint16_t bits = Little16(&data[14]);
    // The header's height spans both masks, so a 32x32 icon image must say 64 here.
    if (bmpWidth != static_cast<int32_t>(width) || bmpHeight != static_cast<int32_t>(2 * height)) {
        return "is a " + std::to_string(bmpWidth) + "x" + std::to_string(bmpHeight / 2) +
               " bitmap, not the " + std::to_string(width) + "x" + std::to_string(height) +
               " its directory entry says";
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        return "has " + std::to_string(bits) + " bits a pixel";
    }
    // Four bytes for each palette colour; images above 8 bits a pixel are counted without a
    // palette.
    const uint64_t palette = bits <= 8 ? (uint64_t{1} << bits) * 4 : 0;
    // Rows are padded to 4 bytes. For 32x32 at 4 bits: palette 64, XOR row 16, AND row 4, so 40 +
    // 64 + 20 * 32 = 744 bytes.
    const uint64_t xorRow = (uint64_t{width} * bits + 31) / 32 * 4;
    const uint64_t andRow = (uint64_t{width} + 31) / 32 * 4;
    const uint64_t needed = 40 + palette + (xorRow + andRow) * height;
    if (data.size() < needed) {
        return "holds " + std::to_string(data.size()) + " bytes, less than the " +
               std::to_string(needed) + " of its pixels";
    }
    return "";
}

}  // namespace

std::string CheckPngFile(const std::vector<uint8_t> &bytes, uint32_t *width, uint32_t *height) {
    if (!IsPng(bytes.data(), bytes.size())) {
        return "is not a PNG file";
    }
    EnsureCrcTables();
    size_t at = sizeof kPngSignature;
    bool sawHeader = false;
    bool sawData = false;
    while (true) {
        // A chunk takes at least 12 bytes: length, type and CRC around its data. The position
        // never passes the end, so the subtraction cannot wrap.
        if (bytes.size() - at < 12) {
            return "is cut short: it ends before its end chunk";
        }
        const uint32_t length = BigEndian32(&bytes[at]);
        // Compared with the room left rather than added to the position, since a length near 4 GiB
        // could wrap a 32-bit size_t; it also keeps length + 4 below in range.
        if (length > bytes.size() - at - 12) {
            return "is cut short: a chunk runs past the end of the file";
        }
        const std::string kind(reinterpret_cast<const char *>(&bytes[at + 4]), 4);
        const uint8_t *data = &bytes[at + 8];
        // The CRC covers the type and the data but not the length, hence the start at +4 and the 4
        // extra bytes.
        if (Crc32(&bytes[at + 4], length + 4) != BigEndian32(data + length)) {
            return "is damaged: the CRC of its " + kind + " chunk does not match";
        }
        if (!sawHeader) {
            if (kind != "IHDR" || length != 13) {
                return "is damaged: it does not begin with its header chunk";
            }
            *width = BigEndian32(data);
            *height = BigEndian32(data + 4);
            if (*width == 0 || *height == 0 || *width > 0x7FFFFFFF || *height > 0x7FFFFFFF) {
                return "has an image size of " + std::to_string(*width) + "x" +
                       std::to_string(*height);
            }
            if (!ValidDepth(data[9], data[8]) || data[10] != 0 || data[11] != 0 || data[12] > 1) {
                return "has a header no PNG decoder accepts";
            }
            sawHeader = true;
        } else if (kind == "IDAT") {
            sawData = true;
        } else if (kind == "IEND") {
            // The only way out with success; bytes behind the end chunk are not looked at.
            return sawData ? "" : "holds no image data";
        }
        at += 12 + length;
    }
}

// On failure the list may already hold the images before the bad one, so it counts only with an
// empty result.
std::string ReadIconFile(const std::vector<uint8_t> &bytes, std::vector<IconImage> *images) {
    images->clear();
    if (bytes.size() < 6 || Little16(&bytes[0]) != 0 || Little16(&bytes[2]) != 1) {
        return "is not an icon file";
    }
    const uint16_t count = Little16(&bytes[4]);
    if (count == 0) {
        return "holds no images";
    }
    // Six header bytes, then 16 for each entry: three images need 54 bytes.
    if (bytes.size() < 6 + size_t{count} * 16) {
        return "is cut short in its directory";
    }
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t *entry = &bytes[6 + size_t{i} * 16];
        IconImage image;
        image.width = entry[0];
        image.height = entry[1];
        image.colorCount = entry[2];
        image.planes = Little16(entry + 4);
        image.bitCount = Little16(entry + 6);
        const uint32_t size = Little32(entry + 8);
        const uint32_t offset = Little32(entry + 12);
        const std::string which = "its image " + std::to_string(i + 1);
        // The offset is tested first so that the subtraction cannot wrap.
        if (offset > bytes.size() || size > bytes.size() - offset || size == 0) {
            return "is cut short: " + which + " lies outside the file";
        }
        image.data.assign(bytes.begin() + offset, bytes.begin() + offset + size);
        const uint32_t width = image.width == 0 ? 256 : image.width;
        const uint32_t height = image.height == 0 ? 256 : image.height;
        std::string problem;
        // The signature decides the kind; the directory entry is used only for the expected size.
        if (IsPng(image.data.data(), image.data.size())) {
            uint32_t pngWidth = 0;
            uint32_t pngHeight = 0;
            problem = CheckPngFile(image.data, &pngWidth, &pngHeight);
            if (problem.empty() && (pngWidth != width || pngHeight != height)) {
                problem = "is a " + std::to_string(pngWidth) + "x" + std::to_string(pngHeight) +
                          " PNG, not the " + std::to_string(width) + "x" + std::to_string(height) +
                          " its directory entry says";
            }
        } else {
            problem = CheckBmpIconImage(image.data, width, height);
        }
        if (!problem.empty()) {
            // Joined up, it reads for example: has a 32x32 image (number 2) that holds 700 bytes,
            // less than the 744 of its pixels.
            return "has a " + std::to_string(width) + "x" + std::to_string(height) +
                   " image (number " + std::to_string(i + 1) + ") that " + problem;
        }
        images->push_back(std::move(image));
    }
    return "";
}

}  // namespace qkpack
