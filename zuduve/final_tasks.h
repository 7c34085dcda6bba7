// The final page's tasks (qktasks.dat) around the page and after it.
//
// Before the final page opens the first time, the package's tasks replace
// whatever the program gave QKRUNTASK1V/C/S and QKRUNTASK2V/C/S (a box
// without a task is hidden). When the page ends with Close, every ticked
// task is carried out, after the page is gone. An unattended run carries
// out the tasks /TASKS= names, when the program reaches its final step.
// A failed task shows one box (none while SILENT is "1") and the log names
// every task and its outcome; nothing here changes the package's exit code.
#pragma once

#include "runtime/runtime_api.h"

// Name of the final page's dialog in qkdlg.dat.
constexpr const wchar_t *kFinalDialogName = L"dlgwizfinal";

// ShowDialogBox's work: the page, with the tasks around the final page.
int ShowPageWithTasks(const wchar_t *dialogName, PageProcedure procedure,
                      unsigned long *exceptionCode);

// The steps ShowPageWithTasks takes around the final page: the boxes'
// variables from the package's tasks (the first time only), and, after
// Close, every task whose box was ticked (QKRUNTASK1S/2S "1").
void PrepareTaskBoxes();
void CarryOutTickedTasks();

// Told of every variable the program sets. The final page's text is set
// when the program reaches its final step, also when no page is shown: in
// an unattended run the tasks of /TASKS= are carried out then (once).
void NoteVariableSet(const wchar_t *name);
