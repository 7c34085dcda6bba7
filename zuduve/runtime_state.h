// The library's process-wide state: the variable store, the command-line
// overrides and the data files read from the staging folder. Every function
// here takes the state's lock itself; none calls out of the library while
// holding it, so page procedures and message boxes never run under it.
#pragma once

#include <string>
#include <vector>

#include "zuduve/command_line.h"
#include "zuduve/data_lines.h"
#include "zuduve/dialog_file.h"
#include "zuduve/language_choice.h"
#include "zuduve/package_tasks.h"

// Stores the value unexpanded. A name forced by the command line keeps its
// forced value; the first value given to a name with a pending replacement
// is replaced (by a literal value). A literal value is never expanded where
// it is referenced. False for an empty name.
bool SetVariable(const std::wstring &name, const std::wstring &value, bool literal = false);

// The value as stored, unexpanded; false when the name is not set.
bool GetVariable(const std::wstring &name, std::wstring *value);

// Expands references and keys (see expand.h). MYDOCDIR, when nobody set it,
// is the user's documents folder.
std::wstring ExpandExpression(const std::wstring &expression);

// EvalVar's text: library-owned, valid until the next call from any thread.
const wchar_t *ExpandIntoSharedText(const std::wstring &expression);

// Applies the command line: /S forces SILENT to "1"; /D= replaces the first
// value the program gives DESTPATH; /O= forces SILENTOVERWRITE; /TASKS=
// names the tasks an unattended run carries out; /? forces SILENT to "0" and makes
// every page end at once with 2, so the package ends as if cancelled.
void ApplyCommandLine(const CommandLineOptions &options);
bool PagesCancelledByHelp();

// Chooses the run's language among those of qklng.dat (see
// language_choice.h) and pins QKLANGID and SELLANG to it for the whole run,
// whatever the program sets afterwards. Reads the data files if that has not
// happened yet; without them nothing is pinned. False when `request` named
// a language the package does not carry (the automatic choice is pinned).
bool PinRunLanguage(const LanguageRequest &request, const std::vector<int> &uiLanguages);

// Whether the texts in use are of a language written right to left.
bool RunLanguageIsRightToLeft();

// Expands the path of a page's file. When the file is missing and the run
// speaks another language than English, the path that SELLANG "English"
// gives is taken instead, so a package need not translate every page.
std::wstring ExpandPageFilePath(const std::wstring &expression);

// Reads qklng.dat, qkdlg.dat, qkfprop.dat and qkpkg.dat from the staging
// folder (QKSFXPATH, else the library's own folder) the first time it is
// called; qkpkg.dat's defaults replace the first values the program gives.
// Returns false with the error of the first damaged or missing file; the
// outcome is kept for the rest of the run.
bool EnsureRuntimeData(DataError *error);

// A copy of the named dialog's definition. False when the data files are
// damaged or no dialog has that name; `error` says which.
bool CopyDialogDefinition(const std::wstring &name, DialogDef *dialog, DataError *error);

// The tasks of qktasks.dat (read with the other data files). False when
// the package has no such file, or when the data files are damaged.
bool CopyPackageTasks(std::vector<PackageTask> *tasks);

// The task numbers /TASKS= asked for, in the order given; empty without it.
std::vector<int> UnattendedTaskNumbers();

// Steps the library takes once a run: true on the first call only.
enum class OnceStep { kTaskBoxes, kUnattendedTasks };
bool TakeOnceStep(OnceStep step);

// CheckFileProp's work on a path buffer of `capacity` units.
int CheckFileAgainstRules(wchar_t *path, size_t capacity);

// Shows a data-file error in a message box naming file and line (while
// SILENT is "1" only the log gets it). The same error is reported once per
// run; a page that needs the data ends anyway.
void ReportDataError(const DataError &error);

// Forgets variables, overrides and data, as at process start (tests).
void ResetRuntimeState();
