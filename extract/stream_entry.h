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

// An unattended run's head start: the thread that read the runtime
// library opens the payload archive at `offset` of `path` and decodes its
// first block into the entry stream while the library loads and the run
// begins; the walk over that archive takes the reader and the block as
// they stand. OpenEarlyBlock is true when RunEarlyBlock is to follow on
// the same thread; TakeEarlyBlock gives the reader when it reads that
// archive, else releases it and gives null; ReleaseEarlyBlock ends what
// no walk took.
bool OpenEarlyBlock(const wchar_t *path, uint32_t offset);
void RunEarlyBlock();
ArchiveReader *TakeEarlyBlock(const wchar_t *path, uint32_t offset);
void ReleaseEarlyBlock();
