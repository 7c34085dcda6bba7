// The few fields of a 32-bit Windows executable that packing and signing
// touch: the link time stamp and the security directory (certificate table).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qkpack {

struct PeFields {
    uint32_t peOffset = 0;
    uint32_t timeStampOffset = 0;  // file offset of TimeDateStamp
    uint32_t checksumOffset = 0;   // file offset of CheckSum
    uint32_t checksum = 0;
    uint32_t securityEntryOffset = 0;  // file offset of the security directory entry
    uint32_t securityOffset = 0;       // file offset of the certificate table, 0 when none
    uint32_t securitySize = 0;
    uint16_t machine = 0;
};

// Reads the fields from the file's first bytes. Empty on success, else why
// the bytes are no 32-bit executable.
std::string ReadPeFields(const std::vector<uint8_t> &head, PeFields *fields);

// The image checksum over a file made of `parts` one after the other, the
// CheckSum field itself left out.
uint32_t PeChecksum(const std::vector<const std::vector<uint8_t> *> &parts,
                    uint32_t checksumOffset);

void StoreUInt32(std::vector<uint8_t> &bytes, size_t offset, uint32_t value);
uint32_t LoadUInt32(const uint8_t *bytes);
uint64_t LoadUInt64(const uint8_t *bytes);

}  // namespace qkpack
