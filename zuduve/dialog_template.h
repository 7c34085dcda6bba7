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

// How a page is laid out besides its definition.
struct PageLook {
    PageFrame frame = PageFrame::kWizard;
    // Mirrored: the page's origin at its right edge, texts read right to left.
    bool rightToLeft = false;
};

// The dialog font: the system's message font, which has the glyphs of the
// user's language, at its point size; "MS Shell Dlg 2" 8 pt when the system
// does not say.
struct DialogFont {
    std::wstring face;
    int points = 8;
    int weight = FW_NORMAL;
    BYTE charset = DEFAULT_CHARSET;
};
DialogFont SystemDialogFont();

// An extended template (DLGTEMPLATEEX) in `font`, so the page scales with
// the font and the system's DPI. Texts are expanded with `expand`; pictures,
// views and icons get their content when the page opens. Returns the
// template as DWORD-aligned storage.
using TextExpander = std::wstring (*)(const std::wstring &);
std::vector<DWORD> BuildDialogTemplate(const DialogDef &dialog, const PageLook &look,
                                       const DialogFont &font, TextExpander expand);

// Whether the control holds text from its definition (not a path or icon).
bool ControlTextIsShown(ControlKind kind);
