// Extraction of the payload archive into the destination folder.
#pragma once

#include <stdint.h>

#include "runtime/runtime_api.h"

// Overwrite callback: (path buffer of 782 units, size low, size high,
// pointer to time high, pointer to time low). Returns 1 skip, 2 cancel,
// anything else extract; may rewrite the path buffer.
typedef int (*OverwriteCallback)(wchar_t *path, uint32_t sizeLow, uint32_t sizeHigh,
                                 uint32_t *timeHigh, uint32_t *timeLow);

// Returns 0, an SRes code of the reader, 2 (stopped), 11 (failed) or the
// Windows error of a failed close.
int ExtractArchive(const wchar_t *archivePath, const wchar_t *destination,
                   const uint32_t *startOffset, bool silent, PageProcedure progressPage,
                   OverwriteCallback overwriteCallback);

// Opens the archive at `offset` of the file `path` up to its database: 0,
// kExtractFailed or the reader's SRes.
struct ArchiveReader;
int OpenPayloadReader(ArchiveReader *reader, const wchar_t *path, uint32_t offset);

// Walks the payload archive as extractionState describes; the result codes
// of ExtractArchive. Shows the error box of a failure that was not a stop.
int ExtractEntries();
