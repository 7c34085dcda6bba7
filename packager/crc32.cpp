#include "packager/crc32.h"

#include "7zCrc.h"
#include "format/checksum.h"

namespace qkpack {

void EnsureCrcTables() {
    static const bool tablesReady = [] {
        CrcGenerateTable();
        return true;
    }();
    (void)tablesReady;
}

uint32_t Crc32(const void *data, size_t size) {
    EnsureCrcTables();
    return CRC_GET_DIGEST(UpdateChecksum(CRC_INIT_VAL, data, size));
}

}  // namespace qkpack
