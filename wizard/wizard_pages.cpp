/*
 * Holds the procedures behind the wizard's pages, which ShowDialogBox and ExtractArchive receive
 * as callbacks. A procedure sets up its controls on kPageCreated and answers button presses with a
 * result: 0 keeps the page open, anything else ends it and goes back to RunWizard. Choices travel
 * through package variables, while the progress page shares its window handles and the cancel
 * request through extractionState.
 */
#include "wizard/wizard_pages.h"

#include <wchar.h>

#include "base/buffers.h"
#include "extract/extraction_messages.h"
#include "extract/extraction_state.h"
#include "runtime/runtime_library.h"
#include "wizard/destination.h"
#include "wizard/folder_browser.h"
#include "wizard/package_variables.h"

// Written by RunWizard and SeedPackageVariables, and only read here.
int pageCounter;

namespace {

// The numbers repeat because an id counts only within its own page: 20 is the text view, the
// folder field or the progress bar.
constexpr int kTextViewId = 20;
constexpr int kFolderEditId = 20;
constexpr int kBrowseButtonId = 21;
constexpr int kProgressBarId = 20;
constexpr int kStatusLineId = 21;
constexpr int kFirstTaskBoxId = 6;
constexpr int kSecondTaskBoxId = 7;

void DisableBackOnFirstPage(HWND page) {
    if (pageCounter == 0) {
        EnableWindow(QKDlgGetDlgItem(page, kButtonBack), FALSE);
    }
}

int WizardButtonResult(int controlId) {
    if (controlId == kButtonNext || controlId == kButtonCancel || controlId == kButtonBack) {
        return controlId;
    }
    // Other controls give 0, so pressing them does not leave the page.
    return 0;
}

// The field holds at most 519 characters; a longer text is taken cut.
void ReadFolderField(HWND page, wchar_t (&folder)[kMessageCapacity]) {
    folder[0] = L'\0';
    GetWindowTextW(QKDlgGetDlgItem(page, kFolderEditId), folder, kMessageCapacity);
}

// Returns kButtonNext when the folder is accepted and 0 to stay. The resolved path serves only for
// the check: the typed text is what gets stored, and RunExtraction resolves it again.
int AcceptFolder(HWND page) {
    wchar_t folder[kMessageCapacity];
    ReadFolderField(page, folder);
    if (folder[0] != L'\0') {
        // Staying on the page lets the user choose again.
        static wchar_t resolved[kPathCapacity];
        if (!AcceptDestination(folder, resolved)) {
            return 0;
        }
        // Taken as typed: a folder named "#Stop" or "%TEMP%" is that folder.
        SetVarLiteral(L"DLGSELPATH", folder);
        return kButtonNext;
    }
    wchar_t warning[kMessageCapacity];
    warning[0] = L'\0';
    EvalVarBuf(L"#FolderWarning", warning, sizeof warning);
    MessageBoxW(page, warning, nullptr, MB_OK | MB_ICONERROR);
    return 0;
}

void BrowseIntoField(HWND page) {
    wchar_t folder[kMessageCapacity];
    ReadFolderField(page, folder);
    wchar_t title[kMessageCapacity];
    title[0] = L'\0';
    EvalVarBuf(L"#AskBrowseFolders", title, sizeof title);
    // The buffer is both the starting folder and the result. Cancelling empties it, so the field
    // is written only on success and otherwise keeps the user's text.
    if (BrowseForFolder(page, title, folder, folder)) {
        SetWindowTextW(QKDlgGetDlgItem(page, kFolderEditId), folder);
    }
}

void SetTaskBoxShown(HWND page, int boxId, const wchar_t *visibleFlag) {
    // This only hides: a box whose flag is set is left as the page created it.
    if (!IsFlagSet(visibleFlag)) {
        ShowWindow(QKDlgGetDlgItem(page, boxId), SW_HIDE);
    }
}

void SetTaskBoxChecked(HWND page, int boxId, const wchar_t *stateFlag) {
    if (IsFlagSet(stateFlag)) {
        SendMessageW(QKDlgGetDlgItem(page, boxId), BM_SETCHECK, BST_CHECKED, 0);
    }
}

void StoreTaskBox(HWND page, int boxId, const wchar_t *stateName) {
    // The state is read even from a hidden box, so its flag is stored as well.
    bool checked = SendMessageW(QKDlgGetDlgItem(page, boxId), BM_GETCHECK, 0, 0) == BST_CHECKED;
    SetVar(stateName, checked ? L"1" : L"0");
}

void RequestCancel(HWND page) {
    // Only raises the flag; the extraction has to notice it, and RunExtraction later turns it into
    // the cancel exit code. Declining leaves an earlier request in place.
    if (ConfirmCancel(page)) {
        extractionState.cancelRequested = true;
    }
}

}  // namespace

int WINAPI WelcomePageProc(int notification, HWND page, int controlId) {
    if (notification == kPageCreated) {
        DisableBackOnFirstPage(page);
        return 0;
    }
    if (notification == kPageButton) {
        return WizardButtonResult(controlId);
    }
    return 0;
}

int WINAPI ReadmePageProc(int notification, HWND page, int controlId) {
    if (notification == kPageCreated) {
        SetFocus(QKDlgGetDlgItem(page, kTextViewId));
        DisableBackOnFirstPage(page);
        return 0;
    }
    if (notification == kPageButton) {
        return WizardButtonResult(controlId);
    }
    return 0;
}

int WINAPI FolderPageProc(int notification, HWND page, int controlId) {
    if (notification == kPageCreated) {
        SetFocus(QKDlgGetDlgItem(page, kFolderEditId));
        DisableBackOnFirstPage(page);
        // Disabling the controls does not skip the check: Next still reads the field and passes it
        // to AcceptDestination.
        if (IsFlagSet(L"%QKDISABDIR%")) {
            EnableWindow(QKDlgGetDlgItem(page, kFolderEditId), FALSE);
            EnableWindow(QKDlgGetDlgItem(page, kBrowseButtonId), FALSE);
        }
        return 0;
    }
    // A page request is treated like Next here, so it also goes through the folder check.
    if (notification == kPageRequest) {
        return AcceptFolder(page);
    }
    if (notification != kPageButton) {
        return 0;
    }
    switch (controlId) {
        case kButtonNext:
            return AcceptFolder(page);
        case kButtonCancel:
            return kButtonCancel;
        case kButtonBack:
            return kButtonBack;
        case kBrowseButtonId:
            BrowseIntoField(page);
            return 0;
        default:
            return 0;
    }
}

int WINAPI ProgressPageProc(int notification, HWND page, int controlId) {
    if (notification == kPageCreated) {
        // The handles are published for code that reports progress while this page is open.
        extractionState.progressBox = page;
        extractionState.progressBar = QKDlgGetDlgItem(page, kProgressBarId);
        extractionState.progressText = QKDlgGetDlgItem(page, kStatusLineId);
        // RunExtraction sets QKEXTHC to "0" beforehand, so Cancel stays visible unless the
        // variable is changed after that.
        bool hideCancel = IsFlagSet(L"%QKEXTHC%");
        EnableWindow(QKDlgGetDlgItem(page, kButtonBack), FALSE);
        EnableWindow(QKDlgGetDlgItem(page, kButtonNext), FALSE);
        if (hideCancel) {
            ShowWindow(QKDlgGetDlgItem(page, kButtonCancel), SW_HIDE);
        }
        return 0;
    }
    // Unlike on the folder page, a page request here means cancelling, the same as the Cancel
    // button.
    if ((notification == kPageButton && controlId == kButtonCancel) ||
        notification == kPageRequest) {
        RequestCancel(page);
    }
    // Every path gives 0, so the page is never ended from here, not even after a confirmed cancel.
    return 0;
}

int WINAPI FinalPageProc(int notification, HWND page, int controlId) {
    if (notification == kPageCreated) {
        // Visibility comes from the flags ending in V and the initial check marks from those
        // ending in S, which are written back when the page is left.
        SetTaskBoxShown(page, kFirstTaskBoxId, L"%QKRUNTASK1V%");
        SetTaskBoxShown(page, kSecondTaskBoxId, L"%QKRUNTASK2V%");
        SetTaskBoxChecked(page, kFirstTaskBoxId, L"%QKRUNTASK1S%");
        SetTaskBoxChecked(page, kSecondTaskBoxId, L"%QKRUNTASK2S%");
        DisableBackOnFirstPage(page);
        ShowWindow(QKDlgGetDlgItem(page, kButtonCancel), SW_HIDE);
        return 0;
    }
    if (notification != kPageButton) {
        return 0;
    }
    // Cancel counts as finishing, so both buttons store the boxes and give the same result;
    // RunWizard then sees no cancellation after a completed extraction.
    if (controlId == kButtonNext || controlId == kButtonCancel) {
        StoreTaskBox(page, kFirstTaskBoxId, L"QKRUNTASK1S");
        StoreTaskBox(page, kSecondTaskBoxId, L"QKRUNTASK2S");
        return 1;
    }
    // Back stores nothing, so the boxes would be set up again from the earlier flags.
    return controlId == kButtonBack ? kButtonBack : 0;
}
