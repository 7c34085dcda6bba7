#include "extract/stream_entry.h"

#include "format/entry_stream.h"
#include "extract/extraction_state.h"
#include "extract/progress.h"

namespace {

EntryStream entryStream;
bool entryStreamReady;

}  // namespace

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
        SRes read = ReadEntryStream(&entryStream, kBlockStreamPiece, &data, &length);
        if (read != SZ_OK) {
            return read;
        }
        if (file) {
            size_t written = length;
            if (File_Write(file, data, &written) != 0 || written != length) {
                return kStreamWriteFailed;
            }
        }
        AdvanceProgressWithinEntry(length, EntryStreamRemaining(&entryStream) != 0);
        if (extractionState.cancelRequested) {
            return kExtractStopped;
        }
    }
    return 0;
}
