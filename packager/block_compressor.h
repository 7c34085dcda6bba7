// Makes one block (7z folder) with 7zz: the files go into a scratch archive
// of their own, whose folder record, packed streams, sizes and CRCs are then
// lifted out for the archive we assemble.
#pragma once

#include <string>
#include <vector>

#include "packager/seven_zip_writer.h"

namespace qkpack {

// The coder chains the packager asks 7zz for (its -m switches).
extern const std::vector<std::string> kPayloadMethod;      // LZMA2, 24 MiB dictionary
// The runtime is stored: every start reads it, and decoding its library took
// longer than writing it (LZMA with BCJ2 saved 190 KB of 300).
extern const std::vector<std::string> kRuntimeMethod;      // Copy, no filter
extern const std::vector<std::string> kHeaderMethod;       // LZMA, 4 KiB dictionary

// Compresses the files `names` (relative to `root`, "/"-separated, none
// empty) into one block. Throws PackError with 7zz's own words
// when it fails or does not make exactly one block of these files.
CompressedBlock CompressBlock(const std::string &sevenZip, const std::string &root,
                              const std::vector<std::string> &names,
                              const std::vector<std::string> &method,
                              const std::string &scratchFolder);

// One block holding `bytes` (the header of an archive being assembled).
CompressedBlock CompressBytes(const std::string &sevenZip, const std::vector<uint8_t> &bytes,
                              const std::vector<std::string> &method,
                              const std::string &scratchFolder);

}  // namespace qkpack
