/*
 * Puts the coder record of one 7z folder into words and tells whether the start-up program can
 * decode it. DescribeBlock parses the record with the SDK's reader and chooses by the number of
 * coders: a main coder alone, a main coder with a filter, or BCJ2 with three main coders.
 * DescribeMain and DescribeFilter name each coder and check its properties, and DescribeBlock then
 * checks how the streams are connected. An empty problem means the block is accepted; the
 * description is filled in either way.
 */
#include "packager/coder_rules.h"

#include <cstdio>

#include "7z.h"

namespace qkpack {
namespace {

enum MethodId : uint32_t {
    kCopy = 0x00,
    kDelta = 0x03,
    kArm64 = 0x0A,
    kRiscV = 0x0B,
    kLzma2 = 0x21,
    kLzma = 0x030101,
    kBcj = 0x03030103,
    kBcj2 = 0x0303011B,
    kPpc = 0x03030205,
    kIa64 = 0x03030401,
    kArm = 0x03030501,
    kArmThumb = 0x03030701,
    kSparc = 0x03030805,
};

// Little-endian and read byte by byte, so `bytes` needs no alignment: 00 00 10 00 gives 0x100000.
// The bytes are widened to 32 bits before the shift, which keeps a high last byte out of the sign
// bit of an int.
uint32_t ReadUInt32(const uint8_t *bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

std::string MethodName(uint64_t id) {
    switch (id) {
        case kCopy:
            return "Copy";
        case kDelta:
            return "Delta";
        case kArm64:
            return "ARM64";
        case kRiscV:
            return "RISCV";
        case kLzma2:
            return "LZMA2";
        case kLzma:
            return "LZMA";
        case kBcj:
            return "BCJ";
        case kBcj2:
            return "BCJ2";
        case kPpc:
            return "PPC";
        case kIa64:
            return "IA64";
        case kArm:
            return "ARM";
        case kArmThumb:
            return "ARMT";
        case kSparc:
            return "SPARC";
        // Named for the message alone; neither DescribeMain nor DescribeFilter accepts this method
        // or the next.
        case 0x030401:
            return "PPMd";
        case 0x06F10701:
            return "AES";
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "method %llX", static_cast<unsigned long long>(id));
            return text;
        }
    }
}

// Name with its main property; an empty problem when the coder may stand
// first in a block.
std::string DescribeMain(const CSzCoderInfo &coder, const uint8_t *props, std::string *problem) {
    const std::string name = MethodName(coder.MethodID);
    if (coder.NumStreams != 1) {
        *problem = name + " with " + std::to_string(coder.NumStreams) + " inputs";
        return name;
    }
    switch (coder.MethodID) {
        case kCopy:
            return name;
        case kLzma:
            // LZMA's properties are one byte of literal and position settings, then the dictionary
            // size in four, hence the minimum of 5 and the `props + 1` below.
            if (coder.PropsSize < 5) {
                *problem = "LZMA with " + std::to_string(coder.PropsSize) + " property bytes";
                return name;
            }
            return name + ":" + FormatDictionary(ReadUInt32(props + 1));
        case kLzma2:
            if (coder.PropsSize != 1 || props[0] > 40) {
                *problem = "LZMA2 with a bad dictionary property";
                return name;
            }
            // The byte encodes 2 or 3 times a power of two: 25 gives 3 << 23, which is 24 MiB and
            // prints as "LZMA2:24m". The top value 40 stands for 4 GiB less one byte, where the
            // formula would give a full 4 GiB.
            return name + ":" +
                   FormatDictionary(props[0] == 40
                                        ? 0xFFFFFFFFull
                                        : uint64_t(2 | (props[0] & 1)) << (props[0] / 2 + 11));
        default:
            *problem = name + " is not a coder the start-up program decodes first in a block";
            return name;
    }
}

// Checks the method and its properties; the number of inputs and the connections are left to
// DescribeBlock.
std::string DescribeFilter(const CSzCoderInfo &coder, const uint8_t *props, std::string *problem) {
    const std::string name = MethodName(coder.MethodID);
    switch (coder.MethodID) {
        case kBcj:
        case kPpc:
        case kIa64:
        case kArm:
        case kArmThumb:
        case kSparc:
            if (coder.PropsSize != 0) {
                *problem = name + " with properties";
            }
            return name;
        case kArm64:
        case kRiscV: {
            if (coder.PropsSize == 0) {
                return name;
            }
            // The optional start offset must fall on an instruction boundary: 6 passes for RISC-V,
            // which can have 2-byte instructions, but not for ARM64.
            const uint32_t alignment = coder.MethodID == kArm64 ? 4 : 2;
            if (coder.PropsSize != 4 || ReadUInt32(props) % alignment != 0) {
                *problem = name + " with a bad start offset";
            }
            return name;
        }
        case kDelta:
            if (coder.PropsSize != 1) {
                *problem = "Delta without its distance";
                return name;
            }
            // The byte holds the distance less one, so 0 prints as "Delta:1" and 255 as
            // "Delta:256".
            return name + ":" + std::to_string(props[0] + 1);
        default:
            *problem = name + " is not a filter the start-up program decodes";
            return name;
    }
}

}  // namespace

// Uses the largest unit that divides the size exactly: 25165824 gives "24m", 1572864 gives
// "1536k", and 4294967295 stays a plain number.
std::string FormatDictionary(uint64_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) {
        return std::to_string(bytes >> 20) + "m";
    }
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) {
        return std::to_string(bytes >> 10) + "k";
    }
    return std::to_string(bytes);
}

BlockCoders DescribeBlock(const uint8_t *record, size_t size) {
    BlockCoders result;
    CSzFolder folder;
    CSzData data = {record, size};
    if (SzGetNextFolderItem(&folder, &data) != SZ_OK) {
        // The reader refuses more than four coders or streams, and unknown
        // coder flags, before looking at the methods.
        result.description = "unreadable";
        result.problem = "a coder arrangement the start-up program's reader does not accept";
        return result;
    }
    // The reader moves `data` forward, while PropsOffset counts from the start of the record, so
    // properties are found from `record`.
    const uint8_t *props = record;
    std::string problem;
    if (folder.NumCoders == 1) {
        result.description =
            DescribeMain(folder.Coders[0], props + folder.Coders[0].PropsOffset, &problem);
        if (problem.empty() && (folder.NumPackStreams != 1 || folder.NumBonds != 0)) {
            problem = "a one-coder block with other streams";
        }
    } else if (folder.NumCoders == 2) {
        // The filter is the second coder in the record but comes first in the text, as in "BCJ
        // LZMA:1m". When both have a problem, the main coder's replaces the filter's.
        const std::string filter =
            DescribeFilter(folder.Coders[1], props + folder.Coders[1].PropsOffset, &problem);
        const std::string main =
            DescribeMain(folder.Coders[0], props + folder.Coders[0].PropsOffset, &problem);
        result.description = filter + " " + main;
        // Input 1 is the filter's and output 0 the main coder's, so this bond feeds the filter
        // with decoded data, and the one packed stream must enter at input 0.
        if (problem.empty() && (folder.Coders[1].NumStreams != 1 || folder.NumPackStreams != 1 ||
                                folder.PackStreams[0] != 0 || folder.NumBonds != 1 ||
                                folder.Bonds[0].InIndex != 1 || folder.Bonds[0].OutIndex != 0)) {
            problem = "a filter that does not read its coder's output";
        }
    } else if (folder.NumCoders == 4) {
        result.description = MethodName(folder.Coders[3].MethodID);
        for (int i = 0; i < 3; ++i) {
            std::string mainProblem;
            result.description +=
                " " +
                DescribeMain(folder.Coders[i], props + folder.Coders[i].PropsOffset, &mainProblem);
            // Keeps the problem of the first coder that has one.
            if (problem.empty() && !mainProblem.empty()) {
                problem = mainProblem;
            }
        }
        // Inputs are numbered through the coders: 0 to 2 belong to the LZMA coders, 3 to 6 to
        // BCJ2. So coder 2 feeds BCJ2's first input, coder 1 its second and coder 0 its third,
        // while input 6 is read straight from the archive. The order of the entries counts too.
        static const CSzBond kBonds[3] = {{5, 0}, {4, 1}, {3, 2}};
        static const UInt32 kPackStreams[4] = {2, 6, 1, 0};
        bool arranged = folder.Coders[3].MethodID == kBcj2 && folder.Coders[3].NumStreams == 4 &&
                        folder.NumBonds == 3 && folder.NumPackStreams == 4;
        // `arranged` is part of each loop condition, so the first mismatch ends both loops and is
        // not overwritten by a later match.
        for (int i = 0; arranged && i < 3; ++i) {
            arranged = folder.Bonds[i].InIndex == kBonds[i].InIndex &&
                       folder.Bonds[i].OutIndex == kBonds[i].OutIndex;
        }
        for (int i = 0; arranged && i < 4; ++i) {
            arranged = folder.PackStreams[i] == kPackStreams[i];
        }
        if (problem.empty() && !arranged) {
            problem = "a four-coder block that is not BCJ2 in the arrangement the reader decodes";
        }
    } else {
        // A record of three coders ends here: the reader accepts it, but it fits none of the
        // shapes above.
        result.description = std::to_string(folder.NumCoders) + " coders";
        problem = "a block of " + result.description;
    }
    result.problem = problem;
    return result;
}

}  // namespace qkpack
