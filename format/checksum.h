#pragma once

#include <stddef.h>

#include "7zTypes.h"

// The archive's CRC-32 over `size` more bytes: the SDK's CrcUpdate, with the
// same running value (CRC_INIT_VAL at the start, CRC_GET_DIGEST at the end).
// On a processor with carry-less multiplication, long runs are folded 64
// bytes at a time, several times faster than the SDK's tables; the tables
// (CrcGenerateTable) still serve short runs and older processors.
UInt32 UpdateChecksum(UInt32 crc, const void *data, size_t size);
