// qkdlg.dat: the pages and dialogs, one section each.
//
//   [dlgwizwelc]
//   caption "%APPTITLE%"
//   size    317 218
//   ; kind    id   x   y   w   h  text           flags
//   button     1 206 197  50  14  "%QKDLGNEXTC%" default
//
// Coordinates and sizes are dialog units, 0 to 1000. `id` is a number from 0
// to 65534, or "-" for a control nobody addresses. The text is quoted and may hold
// references and keys; for a picture or markdown view it is the file's
// path, for an icon the system icon's name. Flags: default (the button
// Enter presses), hidden, disabled, noprefix (an & shows as itself),
// border, right (text, or a picture, aligned right), cover (a picture fills
// its whole area, cut at the edges, instead of fitting inside it).
//
// Kinds: button, checkbox, label, heading (bold), title (large and bold),
// edit, progress, picture (PNG), markdown (read-only formatted text), band
// (a white area behind other controls), line (etched separator), wizlabel
// (grey etched text over a separator), icon (question, warning, error,
// information).
#pragma once

#include <string>
#include <vector>

#include "zuduve/data_lines.h"

enum class ControlKind {
    kButton,
    kCheckbox,
    kLabel,
    kHeading,
    kTitle,
    kEdit,
    kProgress,
    kPicture,
    kMarkdown,
    kBand,
    kLine,
    kWizardLabel,
    kIcon,
};

enum ControlFlag : unsigned {
    kFlagDefault = 1,
    kFlagHidden = 2,
    kFlagDisabled = 4,
    kFlagNoPrefix = 8,
    kFlagBorder = 16,
    kFlagRight = 32,
    kFlagCover = 64,
};

constexpr int kNoControlId = -1;

struct ControlDef {
    ControlKind kind = ControlKind::kLabel;
    int id = kNoControlId;
    int x = 0, y = 0, width = 0, height = 0;
    std::wstring text;
    unsigned flags = 0;
    int line = 0;
};

struct DialogDef {
    std::wstring name;
    std::wstring caption = L"%APPTITLE%";
    int width = 0, height = 0;
    std::vector<ControlDef> controls;
    int line = 0;
};

bool ParseDialogFile(const std::string &utf8, std::vector<DialogDef> *dialogs, DataError *error);

// Null when no dialog has that name (no case).
const DialogDef *FindDialog(const std::vector<DialogDef> &dialogs, const std::wstring &name);

// Whether a kind is a window of its own (bands are painted by the page).
bool IsWindowKind(ControlKind kind);
