// Entries of streaming blocks: their bytes go to the file as they are
// decoded, with the entry's CRC computed on the way; the block's dictionary
// is all the memory a block takes.
#pragma once

#include <stdint.h>

#include "format/archive_reader.h"

// Result of a write that did not take every byte; the caller shows its box.
constexpr int kStreamWriteFailed = -1;

// Empties the process-wide entry stream; call before and after a walk.
void ReleaseStreamedBlock();

// Decodes entry `index` and writes its bytes to `file`, or with no file
// discards them (a skipped entry still has to be decoded for the entries
// after it in its block). Moves the progress bar with the bytes, a few times
// a second at most. Returns 0, kExtractStopped when a cancel was confirmed
// meanwhile, kStreamWriteFailed, or the decoder's SRes (SZ_ERROR_CRC for
// a mismatch found with the entry's last byte). The file stays open.
int CopyStreamedEntry(ArchiveReader *reader, UInt32 index, CSzFile *file);
