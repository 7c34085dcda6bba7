// Checks of the pictures a description names: icon files (.ico with BMP or
// PNG entries) and PNG pictures, read far enough to know that Windows can
// show them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qkpack {

struct IconImage {
    uint8_t width = 0;   // 0 stands for 256
    uint8_t height = 0;  // 0 stands for 256
    uint8_t colorCount = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    std::vector<uint8_t> data;  // a BMP image without file header, or a PNG file
};

// Empty on success with the icon's images, else why the bytes are no icon.
std::string ReadIconFile(const std::vector<uint8_t> &bytes, std::vector<IconImage> *images);

// Empty when the bytes are a whole PNG file (signature, header, every
// chunk's CRC, image data, end chunk), else why not.
std::string CheckPngFile(const std::vector<uint8_t> &bytes, uint32_t *width, uint32_t *height);

}  // namespace qkpack
