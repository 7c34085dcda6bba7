// In-memory dialog templates built from qkdlg.dat definitions.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "zuduve/dialog_file.h"

enum class PageFrame {
    kWizard,  // a wizard page: minimise box, its own taskbar entry
    kDialog,  // a question between pages
};

// An extended template (DLGTEMPLATEEX) in "MS Shell Dlg 2" 8 pt, so the page
// scales with the system's DPI. Texts are expanded with `expand`; pictures,
// views and icons get their content when the page opens. Returns the
// template as DWORD-aligned storage.
using TextExpander = std::wstring (*)(const std::wstring &);
std::vector<DWORD> BuildDialogTemplate(const DialogDef &dialog, PageFrame frame,
                                       TextExpander expand);

// Whether the control holds text from its definition (not a path or icon).
bool ControlTextIsShown(ControlKind kind);
