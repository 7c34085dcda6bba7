#include "extract/extract_archive.h"

#include <wchar.h>

#include "base/fs_helpers.h"
#include "base/launcher_state.h"
#include "extract/destination_links.h"
#include "extract/entry_writer.h"
#include "extract/extraction_messages.h"
#include "extract/extraction_state.h"
#include "extract/progress.h"
#include "extract/stream_entry.h"
#include "format/archive_reader.h"
#include "format/entry_name_rule.h"
#include "format/entry_stream.h"
#include "runtime/run_report.h"
#include "runtime/runtime_library.h"

namespace {

constexpr DWORD kClosedPagePauseMs = 400;

// The walk's buffers: target path, status line, message texts.
wchar_t targetPath[kPathCapacity];
wchar_t statusText[kPathCapacity];
wchar_t messageText[kPathCapacity];

// The file-name part begins here in targetPath.
size_t namePosition;

void CopyText(wchar_t *destination, const wchar_t *source) {
    wcsncpy(destination, source, kPathCapacity - 1);
    destination[kPathCapacity - 1] = L'\0';
}

// The expansion of a text key followed directly by a text, cut to fit.
void BuildMessage(const wchar_t *key, const wchar_t *tail) {
    messageText[0] = L'\0';
    EvalVarBuf(key, messageText, sizeof messageText);
    size_t length = wcslen(messageText);
    wcsncpy(messageText + length, tail, kPathCapacity - 1 - length);
    messageText[kPathCapacity - 1] = L'\0';
}

// The destination and its separator. A destination longer than 258
// characters gets its separator too: without it the names would be glued to
// the folder's own name, beside the destination instead of inside it.
void StartTargetPath() {
    CopyText(targetPath, extractionState.destination);
    AppendSeparator(targetPath);
    size_t length = wcslen(targetPath);
    if (targetPath[length - 1] != L'\\' && length < kPathCapacity - 1) {
        targetPath[length++] = L'\\';
        targetPath[length] = L'\0';
    }
    namePosition = length;
}

void AdvanceProgress(uint64_t units) {
    extractionState.doneWork += units;
    SetProgressPosition();
}

void ShowStatus() {
    SetVar(L"EXTNAME", targetPath + namePosition);
    statusText[0] = L'\0';
    EvalVarBuf(L"%QKEXTTEXT%", statusText, sizeof statusText);
    SendMessageW(extractionState.progressText.load(), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(statusText));
}

// ShowErrorBox's box for a message that names a file, but shown as built: a
// name may hold "%NAME%" or "#Word" text that a further expansion would turn
// into the name of a different file.
void ShowBuiltMessage() {
    ReportInBox(nullptr, messageText, launcherState.title, MB_OK | MB_ICONERROR | MB_TOPMOST, IDOK);
}

void ReportUnsafeName() {
    BuildMessage(L"#errorunsafename", targetPath + namePosition);
    ShowBuiltMessage();
}

enum CreateOutcome { kCreated, kLeftOut, kCreateCancelled };

// The path the entry's bytes go to: the target itself, or, for a target that
// exists, a partial file beside it that replaces the target only once the
// entry is whole. A damaged package, a full disk or a cancel must not cost
// the user the file they chose to replace.
wchar_t partPath[kPathCapacity];
const wchar_t *writePath;

constexpr wchar_t kPartSuffix[] = L".qkpart";

// Opens the file for the entry's bytes. An existing target is opened for
// writing first and left as it is: a target that cannot be written
// (read-only, in use, a folder) gets the create-file box as before.
bool OpenWriteFile(CSzFile *file, bool existed) {
    writePath = targetPath;
    size_t length = wcslen(targetPath);
    if (existed && length + sizeof kPartSuffix / sizeof kPartSuffix[0] <= kPathCapacity) {
        HANDLE probe = CreateFileW(targetPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            return false;
        }
        CloseHandle(probe);
        wcscpy(partPath, targetPath);
        wcscpy(partPath + length, kPartSuffix);
        writePath = partPath;
    }
    return OutFile_OpenW(file, writePath) == 0;
}

CreateOutcome CreateTarget(CSzFile *file, bool existed) {
    for (;;) {
        if (OpenWriteFile(file, existed)) {
            return kCreated;
        }
        BuildMessage(L"#errorcreatefile", targetPath);
        // Unattended, nobody can make the target creatable: Cancel.
        int answer = ReportInBox(nullptr, messageText, launcherState.title,
                                 MB_CANCELTRYCONTINUE | MB_ICONERROR | MB_DEFBUTTON2, IDCANCEL);
        if (answer == IDTRYAGAIN) {
            continue;
        }
        // A box that could not be shown at all counts as Cancel: nothing is
        // written without the user having seen why.
        return answer == IDCONTINUE ? kLeftOut : kCreateCancelled;
    }
}

void ReportWriteFailure() {
    BuildMessage(L"#errorwritefile", targetPath);
    ShowBuiltMessage();
}

// Puts a whole partial file in the target's place; 0, or kExtractFailed
// after the write-file box, the partial file deleted and the old file kept.
int ReplaceTarget() {
    if (writePath == targetPath ||
        MoveFileExW(partPath, targetPath, MOVEFILE_REPLACE_EXISTING)) {
        return 0;
    }
    DeleteFileW(partPath);
    ReportWriteFailure();
    return kExtractFailed;
}

// Writes the decoded entry to the target; 0, 11 after a failed write, or the
// Windows code of the close.
int WriteEntry(ArchiveReader *reader, UInt32 index, CSzFile *file) {
    int result = WriteDecodedEntry(reader, index, file, writePath);
    if (result == kEntryWriteFailed) {
        ReportWriteFailure();
    }
    AdvanceProgress(static_cast<uint64_t>(reader->entrySize) + 1);
    if (result == 0) {
        return ReplaceTarget();
    }
    return result == kEntryWriteFailed ? kExtractFailed : result;
}

// The streamed counterpart of WriteEntry. A file whose write failed, whose
// bytes turn out damaged (CRC, data error) or that a cancel stopped half way
// is deleted as well: nothing damaged stays.
int WriteStreamedEntry(ArchiveReader *reader, UInt32 index, CSzFile *file) {
    int result = CopyStreamedEntry(reader, index, file);
    if (result == 0) {
        AdvanceProgress(1);
        result = FinishEntryFile(reader, index, file, writePath, false);
        return result == 0 ? ReplaceTarget() : result;
    }
    FinishEntryFile(reader, index, file, writePath, true);
    if (result == kStreamWriteFailed) {
        ReportWriteFailure();
        return kExtractFailed;
    }
    return result;
}

// An entry left out of a streaming block is still decoded: the entries
// after it need the dictionary it fills, and its CRC is checked as before.
int SkipEntry(ArchiveReader *reader, UInt32 index, bool streamed, uint64_t work) {
    if (!streamed) {
        AdvanceProgress(work);
        return 0;
    }
    int result = CopyStreamedEntry(reader, index, nullptr);
    if (result == 0) {
        AdvanceProgress(1);
    }
    return result;
}

void SumWork(const ArchiveReader *reader) {
    extractionState.totalWork = 0;
    extractionState.doneWork = 0;
    UInt32 count = EntryCount(reader);
    for (UInt32 i = 0; i < count; ++i) {
        extractionState.totalWork += EntryIsDirectory(reader, i) ? 1 : EntrySize(reader, i) + 1;
    }
}

// The time the overwrite question shows for the new file: the stored one,
// or for an entry without a stored time the present moment.
void TakeEntryTime(const ArchiveReader *reader, UInt32 index, uint32_t *timeHigh,
                   uint32_t *timeLow) {
    if (EntryHasWriteTime(reader, index)) {
        UInt64 stored = EntryWriteTime(reader, index);
        *timeHigh = static_cast<uint32_t>(stored >> 32);
        *timeLow = static_cast<uint32_t>(stored);
        return;
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    *timeHigh = now.dwHighDateTime;
    *timeLow = now.dwLowDateTime;
}

int HandleEntry(ArchiveReader *reader, UInt32 index, uint32_t *timeHigh, uint32_t *timeLow) {
    reader->entryOffset = 0;
    reader->entrySize = 0;
    size_t nameLength = GetEntryNameLength(reader, index);
    StartTargetPath();
    if (nameLength > kMaxNameUnits) {
        return kExtractFailed;
    }
    if (extractionState.cancelRequested) {
        return kExtractStopped;
    }
    // The whole target must fit: a cut path would name a different file.
    if (namePosition + nameLength > static_cast<size_t>(kPathCapacity)) {
        return kExtractFailed;
    }
    CopyEntryName(reader, index, reinterpret_cast<UInt16 *>(targetPath + namePosition));
    if (IsUnsafeEntryName(targetPath + namePosition)) {
        ReportUnsafeName();
        return kExtractFailed;
    }
    if (!extractionState.silent) {
        ShowStatus();
    }
    const bool streamed = EntryCanStream(reader, index);
    if (!streamed) {
        SRes decoded = ExtractEntry(reader, index);
        if (decoded != SZ_OK) {
            return decoded;
        }
    }
    for (wchar_t *c = targetPath + namePosition; *c; ++c) {
        if (*c == L'/') {
            *c = L'\\';
        }
    }
    if (EntryIsDirectory(reader, index)) {
        AdvanceProgress(1);
        return 0;
    }
    // Before the overwrite step makes the entry's folders, and once more
    // after it: a folder found or made below the destination that is a link
    // is refused like a name that climbs out.
    if (PassesThroughLink(targetPath, namePosition)) {
        ReportUnsafeName();
        return kExtractFailed;
    }
    TakeEntryTime(reader, index, timeHigh, timeLow);
    const uint64_t size = streamed ? EntrySize(reader, index) : reader->entrySize;
    const uint64_t work = size + 1;
    int decision =
        extractionState.overwriteCallback(targetPath, static_cast<uint32_t>(size),
                                          static_cast<uint32_t>(size >> 32), timeHigh, timeLow);
    if (decision == 2) {
        extractionState.cancelRequested = true;
        return kExtractStopped;
    }
    if (extractionState.cancelRequested) {
        return kExtractStopped;
    }
    if (decision == 1) {
        LogLine(L"skipped: %ls", targetPath);
        return SkipEntry(reader, index, streamed, work);
    }
    if (PassesThroughLink(targetPath, namePosition)) {
        ReportUnsafeName();
        return kExtractFailed;
    }
    const bool existed = GetFileAttributesW(targetPath) != INVALID_FILE_ATTRIBUTES;
    CSzFile file;
    File_Construct(&file);
    switch (CreateTarget(&file, existed)) {
        case kCreated: {
            int written = streamed ? WriteStreamedEntry(reader, index, &file)
                                   : WriteEntry(reader, index, &file);
            if (written == 0) {
                LogLine(existed ? L"overwritten: %ls" : L"written: %ls", targetPath);
            }
            return written;
        }
        case kLeftOut:
            LogLine(L"left out: %ls", targetPath);
            return SkipEntry(reader, index, streamed, work);
        case kCreateCancelled:
        default:
            return kExtractFailed;
    }
}

int Walk(ArchiveReader *reader) {
    SumWork(reader);
    uint32_t timeHigh = 0;
    uint32_t timeLow = 0;
    UInt32 count = EntryCount(reader);
    for (UInt32 i = 0; i < count; ++i) {
        int result = HandleEntry(reader, i, &timeHigh, &timeLow);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

}  // namespace

int OpenPayloadReader(ArchiveReader *reader, const wchar_t *path, uint32_t offset) {
    if (OpenArchiveFile(reader, path) != 0 || SeekArchiveStart(reader, offset) != 0) {
        InitEmptyDatabase(reader);
        return kExtractFailed;
    }
    if (AttachLookAhead(reader) != SZ_OK) {
        InitEmptyDatabase(reader);
        return SZ_ERROR_MEM;
    }
    return OpenArchiveDatabase(reader);
}

int ExtractEntries() {
    CrcGenerateTable();
    RestartProgressClock();
    const uint32_t start = extractionState.startOffset ? *extractionState.startOffset : 0;
    ArchiveReader own;
    ArchiveReader *reader = TakeEarlyBlock(extractionState.archivePath, start);
    int result = 0;
    if (!reader) {
        reader = &own;
        PrepareArchiveReader(reader);
        ReleaseStreamedBlock();
        result = OpenPayloadReader(reader, extractionState.archivePath, start);
    }
    if (result == 0) {
        result = Walk(reader);
    }
    ReleaseStreamedBlock();
    ReleaseBlockBuffer(reader);
    if (result != 0 && !extractionState.cancelRequested) {
        ShowErrorBox(ExtractionErrorText(result));
    }
    ReleaseArchiveReader(reader);
    return result;
}

int ExtractArchive(const wchar_t *archivePath, const wchar_t *destination,
                   const uint32_t *startOffset, bool silent, PageProcedure progressPage,
                   OverwriteCallback overwriteCallback) {
    extractionState.cancelRequested = false;
    extractionState.progressBox = nullptr;
    extractionState.silent = silent;
    CopyText(extractionState.archivePath, archivePath);
    CopyText(extractionState.destination, destination);
    extractionState.startOffset = startOffset;
    extractionState.overwriteCallback = overwriteCallback;
    if (!IsDirectory(extractionState.destination)) {
        CreateDirectoryChain(extractionState.destination);
    }
    if (silent) {
        return ExtractEntries();
    }
    ShowProgressBox(progressPage);
    int result = ExtractEntries();
    CloseProgressPage();
    // Lets the closed page's window vanish from the screen before the next.
    Sleep(kClosedPagePauseMs);
    return result;
}
