/*
 * Writes a dialog definition as the word layout of an extended dialog template.
 * BuildDialogTemplate puts the header, the font and then one item per window control into a
 * TemplateWriter, in the order Windows reads them; ShapeOf supplies class and styles, and the
 * caller's `expand` turns the stored texts into shown ones. The format carries no field names, so
 * a field left out or moved shifts the meaning of what follows. SystemDialogFont supplies a font
 * the caller can pass in.
 */
#include "zuduve/dialog_template.h"

#include <commctrl.h>
#include <richedit.h>

namespace {

// Collects the template as 16-bit words, so that alignment to a DWORD is a matter of an even word
// count.
class TemplateWriter {
  public:
    void Word(WORD w) { words_.push_back(w); }
    void Dword(DWORD d) {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Text(const std::wstring &text) {
        for (wchar_t c : text) {
            Word(static_cast<WORD>(c));
        }
        Word(0);
    }
    void AlignDword() {
        if (words_.size() % 2) {
            Word(0);
        }
    }
    // Copying into DWORDs gives the storage the alignment the system expects; the padding keeps an
    // odd last word from being lost.
    std::vector<DWORD> Finish() {
        AlignDword();
        std::vector<DWORD> out(words_.size() / 2);
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = MAKELONG(words_[2 * i], words_[2 * i + 1]);
        }
        return out;
    }

  private:
    std::vector<WORD> words_;
};

struct ItemShape {
    const wchar_t *windowClass;
    DWORD style;
    DWORD exStyle;
};

// Texts of a mirrored page read right to left. The view gets its direction
// from its paragraphs; an edit box holds a path, which reads left to right
// in every language.
DWORD ReadingOrderStyle(const ControlDef &control) {
    switch (control.kind) {
        case ControlKind::kButton:
        case ControlKind::kCheckbox:
        case ControlKind::kLabel:
        case ControlKind::kHeading:
        case ControlKind::kTitle:
        case ControlKind::kWizardLabel:
            return WS_EX_RTLREADING;
        default:
            return 0;
    }
}

ItemShape ShapeOf(const ControlDef &control) {
    const bool noPrefix = (control.flags & kFlagNoPrefix) != 0;
    const DWORD align = (control.flags & kFlagRight) ? SS_RIGHT : SS_LEFT;
    const DWORD border = (control.flags & kFlagBorder) ? WS_BORDER : 0;
    switch (control.kind) {
        case ControlKind::kButton:
            return {
                L"BUTTON",
                WS_TABSTOP | static_cast<DWORD>((control.flags & kFlagDefault) ? BS_DEFPUSHBUTTON
                                                                               : BS_PUSHBUTTON),
                0};
        case ControlKind::kCheckbox:
            return {L"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX | BS_MULTILINE, 0};
        case ControlKind::kLabel:
        case ControlKind::kHeading:
        case ControlKind::kTitle:
            return {L"STATIC", align | (noPrefix ? SS_NOPREFIX : 0) | border, 0};
        case ControlKind::kEdit:
            return {L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
        case ControlKind::kProgress:
            return {PROGRESS_CLASSW, 0, 0};
        case ControlKind::kPicture:
        case ControlKind::kWizardLabel:
            // Owner-drawn: the page gets WM_DRAWITEM and has to paint these itself.
            return {L"STATIC", SS_OWNERDRAW | SS_NOPREFIX, 0};
        case ControlKind::kMarkdown:
            // The rich edit library must be loaded before a page with this class is created;
            // otherwise the window class is unknown and the dialog is not created.
            return {RICHEDIT_CLASSW,
                    WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                    static_cast<DWORD>((control.flags & kFlagBorder) ? WS_EX_CLIENTEDGE : 0)};
        case ControlKind::kLine:
            return {L"STATIC", SS_ETCHEDHORZ, 0};
        case ControlKind::kIcon:
            return {L"STATIC", SS_ICON, 0};
        case ControlKind::kBand:
            break;
    }
    return {L"STATIC", 0, 0};
}

}  // namespace

DialogFont SystemDialogFont() {
    DialogFont font;
    font.face = L"MS Shell Dlg 2";
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) ||
        metrics.lfMessageFont.lfFaceName[0] == L'\0') {
        return font;
    }
    const LOGFONTW &message = metrics.lfMessageFont;
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    // The sign tells character height (negative) from cell height; just the amount is used. At 96
    // DPI, 12 pixels give 12 * 72 / 96 = 9 points.
    const int height = message.lfHeight < 0 ? -message.lfHeight : message.lfHeight;
    // Cut, not rounded: the system rounds its pixel height up at high DPI
    // (8 points at 144 DPI come as 17 pixels).
    const int points = dpi > 0 ? height * 72 / dpi : 0;
    // Catches the 0 of an unknown DPI as well; `font` still holds the fallback.
    if (points < 6 || points > 24) {
        return font;
    }
    font.face = message.lfFaceName;
    font.points = points;
    // A weight of 0 is "don't care" in a LOGFONT and becomes normal.
    font.weight = message.lfWeight > 0 ? static_cast<int>(message.lfWeight) : FW_NORMAL;
    return font;
}

// For the kinds named here the template gets an empty text, so a path or an icon name does not
// show up as a caption. A new kind counts as text unless it is added.
bool ControlTextIsShown(ControlKind kind) {
    return kind != ControlKind::kPicture && kind != ControlKind::kMarkdown &&
           kind != ControlKind::kIcon && kind != ControlKind::kBand && kind != ControlKind::kLine &&
           kind != ControlKind::kProgress;
}

std::vector<DWORD> BuildDialogTemplate(const DialogDef &dialog, const PageLook &look,
                                       const DialogFont &font, TextExpander expand) {
    // Must equal the number of items written below, so both loops leave out the same kinds through
    // IsWindowKind.
    WORD count = 0;
    for (const ControlDef &control : dialog.controls) {
        if (IsWindowKind(control.kind)) {
            ++count;
        }
    }
    // DS_SETFONT announces the size, weight, charset and face written after the caption; without
    // it the system would read them as the first item.
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    DWORD exStyle = WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;
    if (look.rightToLeft) {
        exStyle |= WS_EX_LAYOUTRTL;
    }
    if (look.frame == PageFrame::kWizard) {
        style |= WS_MINIMIZEBOX;
        exStyle |= WS_EX_APPWINDOW;
    }
    TemplateWriter w;
    w.Word(1);       // dlgVer
    w.Word(0xFFFF);  // signature of the extended form
    w.Dword(0);      // helpID
    w.Dword(exStyle);
    w.Dword(style);
    w.Word(count);
    w.Word(0);
    w.Word(0);
    w.Word(static_cast<WORD>(dialog.width));
    w.Word(static_cast<WORD>(dialog.height));
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Text(expand(dialog.caption));
    w.Word(static_cast<WORD>(font.points));
    w.Word(static_cast<WORD>(font.weight));
    // One word for two bytes: italic in the low one, charset in the high one, so DEFAULT_CHARSET
    // (1) gives 0x0100.
    w.Word(static_cast<WORD>(font.charset << 8));  // not italic
    w.Text(font.face);
    for (const ControlDef &control : dialog.controls) {
        if (!IsWindowKind(control.kind)) {
            continue;
        }
        ItemShape shape = ShapeOf(control);
        DWORD itemStyle = WS_CHILD | shape.style;
        if (!(control.flags & kFlagHidden)) {
            itemStyle |= WS_VISIBLE;
        }
        if (control.flags & kFlagDisabled) {
            itemStyle |= WS_DISABLED;
        }
        // Items start on DWORD boundaries, and what was written before may end on an odd word.
        w.AlignDword();
        w.Dword(0);  // helpID
        w.Dword(shape.exStyle | (look.rightToLeft ? ReadingOrderStyle(control) : 0));
        w.Dword(itemStyle);
        w.Word(static_cast<WORD>(control.x));
        w.Word(static_cast<WORD>(control.y));
        w.Word(static_cast<WORD>(control.width));
        w.Word(static_cast<WORD>(control.height));
        // -1 as a DWORD, the usual id of a control that is not addressed.
        w.Dword(control.id == kNoControlId ? 0xFFFFFFFFu : static_cast<DWORD>(control.id));
        w.Text(shape.windowClass);
        w.Text(ControlTextIsShown(control.kind) ? expand(control.text) : std::wstring());
        w.Word(0);  // no creation data
    }
    return w.Finish();
}
