// What happens before the extraction creates a file: the runtime library may
// skip or redirect it, an existing file is overwritten, skipped or asked
// about, and the parent folder is made.
#pragma once

#include <windows.h>
#include <stdint.h>

enum OverwriteDecision { kDecisionExtract = 0, kDecisionSkip = 1, kDecisionCancel = 2 };

// For targets that exist already. Starts as kModeAsk; the dialog's answers
// with "do this for all conflicts" ticked move it for the life of the process.
enum OverwriteMode { kModeOverwrite = 0, kModeSkip = 1, kModeAsk = 2 };

extern OverwriteMode overwriteMode;

// Calls of DecideOverwrite that answered kDecisionExtract; the wizard resets it.
extern int extractedFileCount;

// The extraction's overwrite callback. The path buffer holds 782 units and
// may be rewritten (CheckFileProp's redirection); the time is the new file's
// (UTC) and is never changed.
int DecideOverwrite(wchar_t *path, uint32_t sizeLow, uint32_t sizeHigh, uint32_t *timeHigh,
                    uint32_t *timeLow);

// Sets CURFILENAME and the descriptions QKDLGOVERFILE1 (the existing item) and
// QKDLGOVERFILE3 (the new file) for the dialog.
void DescribeOverwriteFiles(const wchar_t *path, uint32_t sizeLow, uint32_t sizeHigh,
                            const uint32_t *timeHigh, const uint32_t *timeLow);

// Page procedure of "dlgoverwrite".
int WINAPI OverwritePageProc(int notification, HWND page, int controlId);
