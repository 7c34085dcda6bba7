// Byte layout of a package file and the searches that find its parts.
//
//   offset                         size           content
//   0                              imageEnd       the 32-bit Windows executable image
//   imageEnd                       2              magic "QK" (written, never compared)
//   imageEnd + 2                   8              payloadLength, unsigned, little-endian
//   imageEnd + 10                  8              packageEnd, unsigned, little-endian
//   imageEnd + 18                  payloadLength  the payload archive (7z)
//   imageEnd + 18 + payloadLength  to packageEnd  the runtime archive (7z), found by search
//   packageEnd                     to file end    zero bytes to a multiple of 8, then the
//                                                 certificate table of the security directory
//
// imageEnd is PointerToRawData + SizeOfRawData of the section whose
// PointerToRawData is the greatest (the first of equals; 0 never wins).
// The start-up program and the packager share this code; the launcher's own
// reads of its package file are in launcher/package_header.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "7zFile.h"

constexpr size_t kImageHeadBytes = 4096;    // what the header parser looks at
constexpr size_t kPackageHeaderBytes = 18;  // magic, payloadLength, packageEnd
constexpr size_t kSearchWindowBytes = 32768;
constexpr size_t kSignatureHeaderBytes = 32;

// The first bytes of every 7z archive.
constexpr uint8_t kSevenZipSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};

// The 18 bytes at imageEnd: "QK", payloadLength, packageEnd.
void EncodePackageHeader(uint64_t payloadLength, uint64_t packageEnd,
                         uint8_t header[kPackageHeaderBytes]);

// Reads the two lengths; the magic is skipped, never compared.
void DecodePackageHeader(const uint8_t header[kPackageHeaderBytes], uint64_t *payloadLength,
                         uint64_t *packageEnd);

// True when the bytes begin with the 7z signature (at least six bytes).
bool StartsWithSevenZipSignature(const uint8_t *bytes);

// Checks the MZ and PE headers and the section table inside the first
// 4096 bytes of the file (the buffer holds that many bytes, read or not) and
// computes imageEnd (modulo 2^32). False when the head is rejected.
bool ComputeImageEnd(const uint8_t head[kImageHeadBytes], uint32_t *imageEnd);

// Searches the file from `start` for the first 7z signature header whose
// start-header CRC holds (version bytes ignored). The CRC table must be
// built. True with the header's absolute offset in *position; false when
// none is found, also for a start beyond the file.
bool FindArchiveSignature(CSzFile *file, uint64_t start, uint64_t *position);
