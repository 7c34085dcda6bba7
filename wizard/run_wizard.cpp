/*
 * Drives the package from the welcome page to the exit code as a loop over steps, where each step
 * sets the variables for its page, shows it unless the run is silent, and picks the next step.
 * Cancel, abort or a failed extraction leave the loop at once with a fixed code; otherwise
 * EXITCODE decides. DESTPATH carries the chosen folder from the folder page into RunExtraction,
 * which replaces it with the resolved path. pageCounter goes up and down with the steps so that
 * the pages know whether Back makes sense.
 */
#include "wizard/run_wizard.h"

#include <windows.h>
#include <stdint.h>
#include <wchar.h>

#include "base/buffers.h"
#include "base/launcher_state.h"
#include "extract/extract_archive.h"
#include "extract/extraction_state.h"
#include "extract/overwrite.h"
#include "format/package_layout.h"
#include "runtime/run_report.h"
#include "runtime/runtime_library.h"
#include "wizard/destination.h"
#include "wizard/exit_code.h"
#include "wizard/package_variables.h"
#include "wizard/wizard_pages.h"

namespace {

enum WizardStep { kWelcomeStep, kReadmeStep, kFolderStep, kExtractionStep, kFinalStep, kDone };

// Exit codes of the flow itself; EXITCODE decides all others.
constexpr int kExitCancelled = 2;
constexpr int kExitAborted = 3;
constexpr int kExitExtractionFailed = 1;
constexpr int kExitCodeMissing = -1;

// A page's result that ends the flow, or 0 to go on.
int EndingExitCode(int pageResult) {
    // Next and Back both give 0 here, so a caller whose page offers Back has to test for it
    // separately.
    if (pageResult == kButtonCancel) {
        return kExitCancelled;
    }
    if (pageResult == kPageAborted) {
        return kExitAborted;
    }
    return 0;
}

void ShowExtractionFailure() {
    static wchar_t text[kPathCapacity];
    text[0] = L'\0';
    // The text expands QKEXTERR, so the caller must store the error number before calling this.
    EvalVarBuf(L"#ErrorUnpacking %QKEXTERR%", text, sizeof text);
    ReportInBox(nullptr, text, launcherState.title, MB_OK | MB_ICONERROR, IDOK);
}

// The unattended answer to the overwrite question: the package's
// SILENTOVERWRITE ("skip" keeps existing files; anything else replaces them).
void TakeSilentOverwriteAnswer() {
    wchar_t answer[kNumberCapacity];
    answer[0] = L'\0';
    EvalVarBuf(L"%SILENTOVERWRITE%", answer, sizeof answer);
    overwriteMode = _wcsicmp(answer, L"skip") == 0 ? kModeSkip : kModeOverwrite;
}

// Returns 0 when the extraction succeeded, else the flow's exit code.
int RunExtraction() {
    static wchar_t typed[kPathCapacity];
    static wchar_t destination[kPathCapacity];
    bool silent = IsSilent();
    SetVar(L"QKEXTTEXT", L"#Extracting");
    SetVar(L"QKEXTHC", L"0");
    typed[0] = L'\0';
    EvalVarBuf(L"%DESTPATH%", typed, sizeof typed);
    // AcceptDestination has already reported the problem, so no second message is shown here.
    if (!AcceptDestination(typed, destination)) {
        return kExitExtractionFailed;
    }
    // What the final page, the file rules and the extraction see alike.
    SetVarLiteral(L"DESTPATH", destination);
    LogLine(L"destination: %ls", destination);
    if (silent) {
        TakeSilentOverwriteAnswer();
    }
    // The payload begins right behind the package header, which itself follows the end of the
    // executable image.
    uint32_t payloadOffset = launcherState.imageEnd + static_cast<uint32_t>(kPackageHeaderBytes);
    // The package's own path as it is: expanding it would read "#Word" and
    // "%NAME%" in its folders' names.
    int result = ExtractArchive(launcherState.modulePath, destination, &payloadOffset, silent,
                                ProgressPageProc, DecideOverwrite);
    // Stored before the outcome is looked at, so the count is also set after a cancelled or failed
    // extraction.
    SetNumberVar(L"TOTALEXTFILE", extractedFileCount);
    // Cancelling is tested before the result, so a user who stopped the extraction gets exit code
    // 2 and no failure box, whatever ExtractArchive returned.
    if (extractionState.cancelRequested) {
        return kExitCancelled;
    }
    if (result != 0) {
        SetNumberVar(L"QKEXTERR", result);
        ShowExtractionFailure();
        return kExitExtractionFailed;
    }
    return 0;
}

int ReadExitCode() {
    const wchar_t *text = EvalVar(L"%EXITCODE%");
    if (!text) {
        return kExitCodeMissing;
    }
    return ParseExitCode(text);
}

void EnterDestination() {
    static wchar_t folder[kPathCapacity];
    folder[0] = L'\0';
    // The added backslash makes a bare drive such as "D:" mean its root instead of the current
    // folder on that drive.
    EvalVarBuf(L"%DESTPATH%\\", folder, sizeof folder);
    SetCurrentDirectoryW(folder);
}

}  // namespace

int RunWizard() {
    // Reset before any step, so a run that ends early does not carry an old count.
    extractedFileCount = 0;
    SeedPackageVariables();
    WizardStep step = kWelcomeStep;
    int pageResult = 0;
    int ending = 0;
    while (step != kDone) {
        switch (step) {
            case kWelcomeStep:
                SetVar(L"QKWELCRTF", L"%QKSFXPATH%\\qkwelc%SELLANG%.md");
                // Silent runs skip the page but still go through the step, so the variables around
                // it are set in both cases.
                if (!IsSilent()) {
                    ending = EndingExitCode(ShowDialogBox(L"dlgwizwelc", WelcomePageProc));
                    if (ending) {
                        return ending;
                    }
                }
                // The counter is now 1, which leaves Back enabled on the readme page.
                ++pageCounter;
                SetVar(L"QKWIZHEADER", L"%QKSFXPATH%\\qkheader.png");
                step = kReadmeStep;
                break;
            case kReadmeStep:
                SetVar(L"GQKDLGREADTXT", L"%QKSFXPATH%\\qksread%SELLANG%.md");
                SetVar(L"QKDLGREADCAPT", L"#WizReadmeTitle");
                SetVar(L"QKDLGREADINTRO", L"#WizReadmeDesc");
                SetVar(L"QKDLGNEXT", L"#Next");
                if (!IsSilent()) {
                    pageResult = ShowDialogBox(L"dlgwizreadme", ReadmePageProc);
                    if ((ending = EndingExitCode(pageResult)) != 0) {
                        return ending;
                    }
                    if (pageResult == kButtonBack) {
                        // Undoes the increment made on leaving the welcome page, so the counter is
                        // 0 again and Back is greyed there.
                        --pageCounter;
                        step = kWelcomeStep;
                        // Leaves only the switch; the loop then runs the step just chosen.
                        break;
                    }
                }
                ++pageCounter;
                step = kFolderStep;
                break;
            case kFolderStep:
                // The folder page works on DLGSELPATH, so DESTPATH stays unchanged until the user
                // goes on with Next.
                SetVar(L"DLGSELPATH", L"%DESTPATH%");
                SetVar(L"DLGSELPROMPT", L"#BrowseFolders");
                SetVar(L"QKDLGCAPTION", L"#WizDirTitle");
                SetVar(L"DLGSELPROMPT2", L"#AskBrowseFolders");
                if (!IsSilent()) {
                    pageResult = ShowDialogBox(L"dlgwizseldir", FolderPageProc);
                    if ((ending = EndingExitCode(pageResult)) != 0) {
                        return ending;
                    }
                    if (pageResult == kButtonBack) {
                        --pageCounter;
                        step = kReadmeStep;
                        break;
                    }
                    // A silent run skips this and extracts to DESTPATH as it stands.
                    SetVar(L"DESTPATH", L"%DLGSELPATH%");
                    ++pageCounter;
                }
                step = kExtractionStep;
                break;
            case kExtractionStep:
                if ((ending = RunExtraction()) != 0) {
                    return ending;
                }
                step = kFinalStep;
                break;
            case kFinalStep:
                // With the counter at 0 the final page greys Back, since the files are already
                // extracted.
                pageCounter = 0;
                SetVar(L"QKDLGRICHTEXT", L"%QKSFXPATH%\\qkfin%SELLANG%.md");
                // Set before the page is shown, so that Back can override it below.
                step = kDone;
                if (!IsSilent()) {
                    pageResult = ShowDialogBox(L"dlgwizfinal", FinalPageProc);
                    // Only an abort ends the flow here; other results except Back go on to the
                    // exit code.
                    if (pageResult == kPageAborted) {
                        return kExitAborted;
                    }
                    if (pageResult == kButtonBack) {
                        step = kFinalStep;
                    }
                }
                break;
            // The loop condition keeps this case from running; it completes the switch over the
            // enum.
            case kDone:
                break;
        }
    }
    ++pageCounter;
    // Reached only after RunExtraction succeeded, so DESTPATH holds the resolved folder by now.
    EnterDestination();
    return ReadExitCode();
}
