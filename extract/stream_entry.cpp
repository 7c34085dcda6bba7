#include "extract/stream_entry.h"

#include <wchar.h>

#include "format/entry_stream.h"
#include "extract/extract_archive.h"
#include "extract/extraction_state.h"
#include "extract/progress.h"

namespace {

// Each piece is written while its bytes are still in the processor's cache:
// a 500 MB payload extracted 7% faster under Wine than in 1 MiB pieces.
constexpr size_t kWritePiece = size_t{1} << 18;

EntryStream entryStream;
bool entryStreamReady;

// The payload's reader opened early, with its first block open in
// entryStream; its file and offset.
ArchiveReader earlyReader;
bool earlyOpen;
const wchar_t *earlyPath;
uint32_t earlyOffset;

}  // namespace

bool OpenEarlyBlock(const wchar_t *path, uint32_t offset) {
    PrepareArchiveReader(&earlyReader);
    ReleaseStreamedBlock();
    earlyOpen = true;
    earlyPath = path;
    earlyOffset = offset;
    UInt32 count = 0;
    if (OpenPayloadReader(&earlyReader, path, offset) == 0) {
        count = EntryCount(&earlyReader);
    }
    UInt32 first = 0;
    while (first < count && EntrySize(&earlyReader, first) == 0) {
        ++first;
    }
    // A block large enough for a thread of its own is left to the walk: its
    // dictionary would be taken while staging still holds the runtime's
    // buffers, above what the walk needs at its peak.
    if (first < count && EntryCanStream(&earlyReader, first) &&
        SzAr_GetFolderUnpackSize(&earlyReader.db.db, earlyReader.db.FileToFolder[first]) <=
            blockStreamAheadLeast &&
        BeginEntryStream(&entryStream, &earlyReader, first) == SZ_OK) {
        return DecodeAheadHere(&entryStream.block);
    }
    ReleaseEarlyBlock();
    return false;
}

void RunEarlyBlock() {
    RunDecodeAhead(&entryStream.block);
}

ArchiveReader *TakeEarlyBlock(const wchar_t *path, uint32_t offset) {
    if (earlyOpen && offset == earlyOffset && wcscmp(path, earlyPath) == 0) {
        earlyOpen = false;
        return &earlyReader;
    }
    ReleaseEarlyBlock();
    return nullptr;
}

void ReleaseEarlyBlock() {
    if (earlyOpen) {
        earlyOpen = false;
        ReleaseStreamedBlock();
        ReleaseArchiveReader(&earlyReader);
    }
}

// The first call only initialises, as there is nothing to close yet; later calls close the old
// stream first.
void ReleaseStreamedBlock() {
    if (entryStreamReady) {
        CloseEntryStream(&entryStream);
    }
    InitEntryStream(&entryStream);
    entryStreamReady = true;
}

int CopyStreamedEntry(ArchiveReader *reader, UInt32 index, CSzFile *file) {
    if (!entryStreamReady) {
        ReleaseStreamedBlock();
    }
    SRes begun = BeginEntryStream(&entryStream, reader, index);
    if (begun != SZ_OK) {
        return begun;
    }
    while (EntryStreamRemaining(&entryStream) != 0) {
        const Byte *data;
        size_t length;
        SRes read = ReadEntryStream(&entryStream, kWritePiece, &data, &length);
        if (read != SZ_OK) {
            return read;
        }
        if (file) {
            size_t written = length;
            // File_Write replaces the length with the count it wrote, so a short write is caught
            // even without an error code.
            if (File_Write(file, data, &written) != 0 || written != length) {
                return kStreamWriteFailed;
            }
        }
        AdvanceProgressWithinEntry(length, EntryStreamRemaining(&entryStream) != 0);
        // Checked after each piece, so at most 262144 further bytes are handled before a stop.
        if (extractionState.cancelRequested) {
            return kExtractStopped;
        }
    }
    FinishEntryStream(&entryStream);
    return 0;
}
