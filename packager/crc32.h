// CRC-32 of the LZMA SDK, its tables built on first use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qkpack {

// Builds the SDK's CRC tables once per process; the archive reader needs
// them too.
void EnsureCrcTables();

uint32_t Crc32(const void *data, size_t size);

}  // namespace qkpack
