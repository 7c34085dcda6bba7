// Writing one decoded archive entry to its file: the one way staging and
// extraction turn an entry into a file.
#pragma once

#include "format/archive_reader.h"

// The write itself failed (short or refused); the file is closed all the same.
constexpr int kEntryWriteFailed = -1;

// Writes the entry that ExtractEntry decoded last to the open `file`, gives
// it the stored write time and attributes (only their Windows bits, only
// after a good write) and closes it. After a failed write or close the file
// at `path` is deleted. Returns 0,
// kEntryWriteFailed, or the error of the failed close.
int WriteDecodedEntry(const ArchiveReader *reader, UInt32 index, CSzFile *file,
                      const wchar_t *path);

// The end of every entry's write, also of one written in pieces, as
// WriteDecodedEntry describes; `writeFailed` tells how the writes went.
int FinishEntryFile(const ArchiveReader *reader, UInt32 index, CSzFile *file, const wchar_t *path,
                    bool writeFailed);
