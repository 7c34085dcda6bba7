// The coders the start-up program's reader decodes and the arrangements it
// accepts in one block; anything else is refused when packing and reported
// by verify.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qkpack {

struct BlockCoders {
    std::string description;  // e.g. "LZMA2:24m" or "BCJ2 LZMA:1m LZMA:1m LZMA:1m"
    std::string problem;      // empty when the block is decodable
};

// `record` is one serialised folder: coders, bonds and packed streams.
BlockCoders DescribeBlock(const uint8_t *record, size_t size);

// "24m", "4k" or a plain byte count.
std::string FormatDictionary(uint64_t bytes);

}  // namespace qkpack
