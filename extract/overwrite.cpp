/*
 * Decides, one file at a time, whether the extraction creates it. DecideOverwrite lets
 * CheckFileProp skip or redirect the path, consults overwriteMode if the target exists, and makes
 * the parent folder once the answer is to extract. In ask mode the dialog's texts travel as
 * variables set with SetVar, OverwritePageProc turns buttons into answers, and AskAboutExisting
 * turns answers into decisions. An answer for all conflicts changes overwriteMode, so later files
 * go through without the dialog. The static buffers allow one caller at a time.
 */
#include "extract/overwrite.h"

#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#include "base/buffers.h"
#include "base/fs_helpers.h"
#include "extract/extraction_messages.h"
#include "runtime/runtime_library.h"

OverwriteMode overwriteMode = kModeAsk;
int extractedFileCount;

namespace {

// Dialog results of "dlgoverwrite" besides Stop (2) and the library's abort.
constexpr int kAnswerOverwrite = 5;
constexpr int kAnswerSkip = 6;
constexpr int kAnswerOverwriteAll = 7;
constexpr int kAnswerSkipAll = 8;

constexpr int kStopButtonId = 0;
constexpr int kOverwriteButtonId = 10;
constexpr int kSkipButtonId = 11;
constexpr int kAllConflictsBoxId = 12;

constexpr DWORD kPlainFolderAttributes = FILE_ATTRIBUTE_DIRECTORY;

constexpr int kFieldCapacity = 80;  // a formatted size, date or time

// The layout of a language file that has no "#FileDescription".
const wchar_t kDefaultDescription[] =
    L"%CURFILENAME% (%CURFILESIZE% #Bytes), #Modified %CURFILEDATE% %CURFILETIME%";

// wcsncpy adds no terminator when the source fills the count, so the last unit is set by hand; a
// longer path is cut.
void CopyPath(wchar_t *destination, const wchar_t *source) {
    wcsncpy(destination, source, kPathCapacity - 1);
    destination[kPathCapacity - 1] = L'\0';
}

// A slash counts only if there is no backslash, and a colon only if there is neither: "C:a.bin"
// gives "a.bin", but "C:\data/a.bin" gives "data/a.bin". A trailing separator gives an empty
// string.
const wchar_t *LastComponent(const wchar_t *path) {
    const wchar_t *separator = wcsrchr(path, L'\\');
    if (!separator) {
        separator = wcsrchr(path, L'/');
    }
    if (!separator) {
        separator = wcsrchr(path, L':');
    }
    return separator ? separator + 1 : path;
}

// The line in the form the package's language file lays it out
// ("#FileDescription"), with the size, date and time in the user's own
// formats. The values are expanded on their own, so whatever a file name
// holds ("100%.bin", "%d.bin") is never read as a directive.
void BuildDescription(wchar_t *description, unsigned long long size, const SYSTEMTIME &time) {
    static wchar_t digits[kNumberCapacity];
    static wchar_t field[kFieldCapacity];
    static wchar_t thousands[8];
    static wchar_t decimal[8];
    _snwprintf(digits, kNumberCapacity, L"%llu", size);
    digits[kNumberCapacity - 1] = L'\0';
    if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousands, 8)) {
        thousands[0] = L'\0';
    }
    if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, 8)) {
        wcscpy(decimal, L".");
    }
    // The zeroed fields ask for no decimals, so with a comma as separator 1234567 becomes
    // "1,234,567". If formatting fails, the plain digits are used.
    NUMBERFMTW format = {};
    format.Grouping = 3;
    format.lpDecimalSep = decimal;
    format.lpThousandSep = thousands;
    format.NegativeOrder = 1;
    SetVar(L"CURFILESIZE",
           GetNumberFormatW(LOCALE_USER_DEFAULT, 0, digits, &format, field, kFieldCapacity)
               ? field
               : digits);
    // Emptied first, so a failed call yields an empty date and not the size left in the buffer.
    field[0] = L'\0';
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, field, kFieldCapacity);
    SetVar(L"CURFILEDATE", field);
    field[0] = L'\0';
    GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, field, kFieldCapacity);
    SetVar(L"CURFILETIME", field);
    const int bytes = kPathCapacity * sizeof(wchar_t);
    description[0] = L'\0';
    EvalVarBuf(L"#FileDescription", description, bytes);
    // A name without a text comes back unchanged, which is how a missing layout is recognised.
    if (wcscmp(description, L"#FileDescription") == 0) {
        EvalVarBuf(kDefaultDescription, description, bytes);
    }
}

// The null zone means the user's current one. If the first conversion fails, the zeroed time is
// passed on.
void LocalTimeOf(const FILETIME &universal, SYSTEMTIME *local) {
    SYSTEMTIME system = {};
    FileTimeToSystemTime(&universal, &system);
    SystemTimeToTzSpecificLocalTime(nullptr, &system, local);
}

bool IsTicked(HWND page, int boxId) {
    return SendMessageW(QKDlgGetDlgItem(page, boxId), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Returns the dialog's answer mapped to a decision; kDecisionExtract means
// "go on to create the file".
int AskAboutExisting(const wchar_t *target, uint32_t sizeLow, uint32_t sizeHigh, uint32_t *timeHigh,
                     uint32_t *timeLow) {
    SetVar(L"CURFILE", target);
    DescribeOverwriteFiles(target, sizeLow, sizeHigh, timeHigh, timeLow);
    SetVar(L"QKDLGOVERFILE2", L"#Location %CURFILE%");
    // Only the two answers for all conflicts change overwriteMode. A result without a case of its
    // own, kAnswerOverwrite included, means extract.
    switch (ShowDialogBox(L"dlgoverwrite", OverwritePageProc)) {
        case kButtonCancel:
        case kPageAborted:
            return kDecisionCancel;
        case kAnswerSkip:
            return kDecisionSkip;
        case kAnswerOverwriteAll:
            overwriteMode = kModeOverwrite;
            return kDecisionExtract;
        case kAnswerSkipAll:
            overwriteMode = kModeSkip;
            return kDecisionSkip;
        default:
            return kDecisionExtract;
    }
}

}  // namespace

void DescribeOverwriteFiles(const wchar_t *path, uint32_t sizeLow, uint32_t sizeHigh,
                            const uint32_t *timeHigh, const uint32_t *timeLow) {
    // Set before the descriptions are built, because the layout may expand it.
    SetVar(L"CURFILENAME", LastComponent(path));

    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    FindClose(search);
    if (found.dwFileAttributes == kPlainFolderAttributes) {
        return;
    }
    static wchar_t description[kPathCapacity];
    SYSTEMTIME local;
    LocalTimeOf(found.ftLastWriteTime, &local);
    // The high half counts units of 4 GiB: high 1 and low 5 make 4294967301 bytes.
    unsigned long long existingSize =
        (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    BuildDescription(description, existingSize, local);
    // Stored before the second BuildDescription call, which reuses this buffer and the size, date
    // and time variables.
    SetVar(L"QKDLGOVERFILE1", description);

    FILETIME newTime;
    newTime.dwHighDateTime = *timeHigh;
    newTime.dwLowDateTime = *timeLow;
    LocalTimeOf(newTime, &local);
    unsigned long long newSize = (static_cast<unsigned long long>(sizeHigh) << 32) | sizeLow;
    BuildDescription(description, newSize, local);
    SetVar(L"QKDLGOVERFILE3", description);
}

int DecideOverwrite(wchar_t *path, uint32_t sizeLow, uint32_t sizeHigh, uint32_t *timeHigh,
                    uint32_t *timeLow) {
    // Working copy for CheckFileProp, later cut down to the parent folder; the caller's path
    // changes only on a redirection.
    static wchar_t working[kPathCapacity];
    CopyPath(working, path);
    int verdict = CheckFileProp(0, working, sizeof working);
    if (verdict == kFilePropSkip) {
        return kDecisionSkip;
    }
    // A redirection rewrote the copy; otherwise the copy is made again, as
    // the library may have written into it all the same.
    if (verdict == kFilePropRedirected) {
        working[kPathCapacity - 1] = L'\0';
        CopyPath(path, working);
    } else {
        CopyPath(working, path);
    }
    // Tested after any redirection, so the conflict is looked for at the final path.
    // kModeOverwrite passes both tests below and goes on without a question.
    if (PathExists(path)) {
        if (overwriteMode == kModeSkip) {
            return kDecisionSkip;
        }
        if (overwriteMode == kModeAsk) {
            int decision = AskAboutExisting(path, sizeLow, sizeHigh, timeHigh, timeLow);
            if (decision != kDecisionExtract) {
                return decision;
            }
        }
    }
    // The cut is made on the copy, since the caller still needs the whole path to create the file.
    CutAtLastSeparator(working);
    if (!IsDirectory(working)) {
        CreateDirectoryChain(working);
    }
    // Counted before the file is created, so one whose writing fails later is included.
    ++extractedFileCount;
    return kDecisionExtract;
}

int WINAPI OverwritePageProc(int notification, HWND page, int controlId) {
    if (notification != kPageButton) {
        return 0;
    }
    switch (controlId) {
        case kSkipButtonId:
            return IsTicked(page, kAllConflictsBoxId) ? kAnswerSkipAll : kAnswerSkip;
        case kOverwriteButtonId:
            return IsTicked(page, kAllConflictsBoxId) ? kAnswerOverwriteAll : kAnswerOverwrite;
        case kStopButtonId:
            // Declining the question returns 0, the same as a notification that is not handled
            // here.
            return ConfirmCancel(page) ? kButtonCancel : 0;
        default:
            return 0;
    }
}
