/*
 * Turns the text of qkdlg.dat into DialogDef records, checking as it reads and stopping at the
 * first error. ParseDialogFile gets the split lines from SplitDataLines; a [name] line opens a new
 * dialog, and the lines after it fill the last dialog in the list, control lines by way of
 * ParseControl. A dialog has no end mark, so FinishDialog checks it when the next one begins or
 * the file ends. After a failure the list still holds the dialogs read up to there.
 */
#include "zuduve/dialog_file.h"

#include "zuduve/text_utf.h"

namespace {

struct KindName {
    const wchar_t *name;
    ControlKind kind;
};

// Names must be in lower case, because the keyword is lowered before it is compared. A new kind
// also needs its name in the error text of ParseDialogFile and a case in ShapeOf.
const KindName kKinds[] = {
    {L"button", ControlKind::kButton},     {L"checkbox", ControlKind::kCheckbox},
    {L"label", ControlKind::kLabel},       {L"heading", ControlKind::kHeading},
    {L"title", ControlKind::kTitle},       {L"edit", ControlKind::kEdit},
    {L"progress", ControlKind::kProgress}, {L"picture", ControlKind::kPicture},
    {L"markdown", ControlKind::kMarkdown}, {L"band", ControlKind::kBand},
    {L"line", ControlKind::kLine},         {L"wizlabel", ControlKind::kWizardLabel},
    {L"icon", ControlKind::kIcon},
};

struct FlagName {
    const wchar_t *name;
    unsigned flag;
};

// Lower-case names here too; a flag's value must not be 0, which ParseControl takes for an unknown
// flag.
const FlagName kFlags[] = {
    {L"default", kFlagDefault},   {L"hidden", kFlagHidden}, {L"disabled", kFlagDisabled},
    {L"noprefix", kFlagNoPrefix}, {L"border", kFlagBorder}, {L"right", kFlagRight},
    {L"cover", kFlagCover},
};

// Dialogs larger than this do not fit a small screen at any DPI.
constexpr int kMaxDialogUnits = 1000;

bool Fail(DataError *error, int line, const std::wstring &problem) {
    error->file = L"qkdlg.dat";
    error->line = line;
    error->problem = problem;
    return false;
}

// A number out of range has already been written to *value when this returns false; the callers
// then give up the file.
bool ParseCoordinate(const DataWord &word, int *value) {
    return !word.quoted && ParseIntWord(word.text, value) && *value >= 0 &&
           *value <= kMaxDialogUnits;
}

// Words by index: 0 the kind, 1 the id, 2 to 5 the rectangle, 6 the text, from 7 on the flags. The
// control is added to `dialog` after the last check, so a bad line adds nothing.
bool ParseControl(const DataLine &line, ControlKind kind, DialogDef *dialog, DataError *error) {
    if (line.words.size() < 7) {
        return Fail(error, line.number,
                    L"a control needs kind, id, x, y, width, height and a quoted text, as in "
                    L"button 1 206 197 50 14 \"#Next\"");
    }
    ControlDef control;
    control.kind = kind;
    control.line = line.number;
    const DataWord &idWord = line.words[1];
    // A quoted "-" does not mark a missing id and fails in the next branch. 65535 is refused
    // there: cut to 16 bits, kNoControlId has that same value.
    if (!idWord.quoted && idWord.text == L"-") {
        control.id = kNoControlId;
    } else if (idWord.quoted || !ParseIntWord(idWord.text, &control.id) || control.id < 0 ||
               control.id > 0xFFFE) {
        return Fail(error, line.number, L"the control id must be a number from 0 to 65534, or -");
    }
    int *fields[4] = {&control.x, &control.y, &control.width, &control.height};
    for (int i = 0; i < 4; ++i) {
        if (!ParseCoordinate(line.words[2 + i], fields[i])) {
            return Fail(error, line.number,
                        L"x, y, width and height must be numbers of dialog units from 0 to 1000");
        }
    }
    // Quotes tell the text from a flag, so a line whose text was forgotten is not read with a flag
    // as its text.
    if (!line.words[6].quoted) {
        return Fail(error, line.number, L"the control's text must be quoted (\"\" for none)");
    }
    control.text = line.words[6].text;
    for (size_t i = 7; i < line.words.size(); ++i) {
        const std::wstring flag = AsciiLower(line.words[i].text);
        unsigned found = 0;
        for (const FlagName &f : kFlags) {
            if (flag == f.name) {
                found = f.flag;
            }
        }
        if (!found || line.words[i].quoted) {
            return Fail(
                error, line.number,
                L"unknown flag \"" + line.words[i].text +
                    L"\"; flags are default, hidden, disabled, noprefix, border, right, cover");
        }
        control.flags |= found;
    }
    // Width 0 means that no size line was read, since that line refuses 0. The size has to be
    // known before the bounds test below.
    if (dialog->width == 0) {
        return Fail(error, line.number, L"the dialog's size line must come before its controls");
    }
    // Touching the edge is allowed: in a dialog 317 wide, x 267 with width 50 ends at 317 and
    // passes, x 268 does not. With both parts at most 1000 the sum cannot overflow.
    if (control.x + control.width > dialog->width || control.y + control.height > dialog->height) {
        return Fail(error, line.number, L"the control reaches outside the dialog's size");
    }
    if (control.id != kNoControlId) {
        for (const ControlDef &other : dialog->controls) {
            if (other.id == control.id) {
                return Fail(error, line.number,
                            L"the id " + DecimalText(control.id) +
                                L" is used twice in this dialog (line " + DecimalText(other.line) +
                                L")");
            }
        }
    }
    dialog->controls.push_back(control);
    return true;
}

bool FinishDialog(const DialogDef &dialog, DataError *error) {
    if (dialog.width == 0 || dialog.height == 0) {
        return Fail(error, dialog.line, L"the dialog [" + dialog.name + L"] has no size line");
    }
    return true;
}

}  // namespace

bool IsWindowKind(ControlKind kind) {
    return kind != ControlKind::kBand;
}

bool ParseDialogFile(const std::string &utf8, std::vector<DialogDef> *dialogs, DataError *error) {
    dialogs->clear();
    std::vector<DataLine> lines;
    if (!SplitDataLines(utf8, &lines, error)) {
        error->file = L"qkdlg.dat";
        return false;
    }
    for (const DataLine &line : lines) {
        const DataWord &first = line.words[0];
        // The length test asks for at least one character between the brackets; [] falls through
        // and is refused further down, as an unknown kind or as a line before the first dialog.
        if (!first.quoted && first.text.size() > 2 && first.text.front() == L'[' &&
            first.text.back() == L']') {
            if (line.words.size() != 1) {
                return Fail(error, line.number,
                            L"a dialog line holds only its name, as in [dlgwizwelc]");
            }
            if (!dialogs->empty() && !FinishDialog(dialogs->back(), error)) {
                return false;
            }
            DialogDef dialog;
            dialog.name = first.text.substr(1, first.text.size() - 2);
            dialog.line = line.number;
            if (FindDialog(*dialogs, dialog.name)) {
                return Fail(error, line.number,
                            L"the dialog [" + dialog.name + L"] is defined twice");
            }
            dialogs->push_back(dialog);
            continue;
        }
        if (dialogs->empty()) {
            return Fail(error, line.number,
                        L"a line comes before the first dialog such as [dlgwizwelc]");
        }
        // The reference holds for this turn of the loop, as a new dialog is pushed only in the
        // branch above.
        DialogDef &dialog = dialogs->back();
        const std::wstring keyword = AsciiLower(first.text);
        if (first.quoted) {
            return Fail(error, line.number, L"a line must begin with a keyword, not a quoted text");
        }
        if (keyword == L"caption") {
            if (line.words.size() != 2 || !line.words[1].quoted) {
                return Fail(error, line.number, L"caption takes one quoted text");
            }
            dialog.caption = line.words[1].text;
            continue;
        }
        if (keyword == L"size") {
            if (line.words.size() != 3 || !ParseCoordinate(line.words[1], &dialog.width) ||
                !ParseCoordinate(line.words[2], &dialog.height) || dialog.width == 0 ||
                dialog.height == 0) {
                return Fail(error, line.number,
                            L"size takes width and height in dialog units (1 to 1000)");
            }
            // ParseControl refuses controls before a size, so this catches a second size line
            // after controls that were checked against the first.
            if (!dialog.controls.empty()) {
                return Fail(error, line.number, L"the size line must come before the controls");
            }
            continue;
        }
        bool known = false;
        for (const KindName &k : kKinds) {
            if (keyword == k.name) {
                known = true;
                if (!ParseControl(line, k.kind, &dialog, error)) {
                    return false;
                }
            }
        }
        if (!known) {
            return Fail(error, line.number,
                        L"unknown control kind \"" + first.text +
                            L"\" (button, checkbox, label, heading, title, edit, progress, "
                            L"picture, markdown, band, line, wizlabel, icon)");
        }
    }
    if (dialogs->empty()) {
        return Fail(error, 0, L"the file defines no dialog");
    }
    return FinishDialog(dialogs->back(), error);
}

// The pointer leads into `dialogs` and may dangle once that vector grows. ParseDialogFile also
// calls this to refuse a second dialog whose name differs from the first just in case.
const DialogDef *FindDialog(const std::vector<DialogDef> &dialogs, const std::wstring &name) {
    const std::wstring lower = AsciiLower(name);
    for (const DialogDef &d : dialogs) {
        if (AsciiLower(d.name) == lower) {
            return &d;
        }
    }
    return nullptr;
}
