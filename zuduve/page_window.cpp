/*
 * Runs a page from its definition to its result. RunModalPage copies the definition,
 * CreatePageWindow builds the dialog, and PageDialogProc opens the page while that creation call
 * is still running. RunPageLoop then pumps messages until EndPage has set a result, and
 * ReleasePageResources frees fonts and pictures. Calls to the page's procedure go through Notify,
 * where a nonzero answer or an exception can end the page. The saved place has a lock and the
 * pending exception is atomic, because pages on different threads share them.
 */
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>

#include "base/exception_guard.h"
#include "zuduve/dialog_template.h"
#include "zuduve/page_content.h"
#include "zuduve/page_pictures.h"
#include "zuduve/page_session.h"
#include "zuduve/page_window.h"
#include "zuduve/runtime_state.h"
#include "zuduve/system_library.h"
#include "zuduve/text_utf.h"

namespace {

// Where the last wizard page stood, so that the next one opens in its
// place and questions between pages open over it.
SRWLOCK placeLock = SRWLOCK_INIT;
bool hasSavedPlace = false;
RECT savedPlace = {};

// Zero means that no exception is waiting.
std::atomic<unsigned long> pendingException{0};

// Controls without an id share kNoControlId, so a search for that value finds nothing instead of
// the first of them.
const ControlDef *FindControl(const PageSession *session, int id) {
    for (const ControlDef &control : session->definition.controls) {
        if (control.id == id && id != kNoControlId) {
            return &control;
        }
    }
    return nullptr;
}

bool IsPushButton(const PageSession *session, int id) {
    const ControlDef *control = FindControl(session, id);
    return control && control->kind == ControlKind::kButton;
}

// The first end wins: once a page has ended with a button's result, a later abort does not change
// it. It must run on the page's own thread, since the wake-up is posted to the current one.
void EndPage(PageSession *session, int result) {
    if (session->ended) {
        return;
    }
    session->ended = true;
    session->result = result;
    // The end may come from a sent message, which GetMessage handles
    // without returning: wake the page's loop.
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

// Carries the arguments in and the answer out through the single context pointer that CallGuarded
// hands to CallProcedure.
struct ProcedureCall {
    PageProcedure procedure;
    int notification;
    HWND page;
    int controlId;
    int result;
};

void CallProcedure(void *context) {
    ProcedureCall *call = static_cast<ProcedureCall *>(context);
    call->result = call->procedure(call->notification, call->page, call->controlId);
}

// Every call into the program goes through the guard: on 64-bit Windows an
// exception raised in a callback from the window manager may never reach
// the program's own guard around the wizard. The page ends instead, and
// the exception is raised again once the page is gone.
int Notify(PageSession *session, int notification, int controlId) {
    // Once the page has ended or its procedure has raised, the procedure is not entered again,
    // although messages can still arrive until the window is gone.
    if (session->raised || session->ended || !session->procedure) {
        return 0;
    }
    ProcedureCall call = {session->procedure, notification, session->window, controlId, 0};
    unsigned long code = 0;
    if (!CallGuarded(&CallProcedure, &call, &code)) {
        session->raised = true;
        session->exceptionCode = code;
        // The progress page's thread is not the program's: the exception
        // waits for the program's next page. Noted before the page goes, so
        // that a page opened as soon as this one is gone cannot miss it.
        if (session->isProgress) {
            SetPendingPageException(code);
        }
        EndPage(session, kPageAborted);
        return 0;
    }
    // A nonzero answer ends a modal page and becomes its result: a button handler returning 2 ends
    // the page with 2. On a progress page the answer goes back to the caller and the page stays
    // open.
    if (call.result != 0 && !session->isProgress) {
        EndPage(session, call.result);
    }
    return call.result;
}

// IsWindowVisible looks at the parents too, so Cancel does not count as usable while the page
// itself is hidden.
bool CancelUsable(const PageSession *session) {
    HWND cancel = GetDlgItem(session->window, kButtonCancel);
    return cancel && IsPushButton(session, kButtonCancel) && IsWindowVisible(cancel) &&
           IsWindowEnabled(cancel);
}

// The close box follows the Cancel button: it does what Cancel does, so it
// is grey when Cancel cannot be used.
void SyncCloseBox(const PageSession *session) {
    if (session->ended || !IsWindow(session->window)) {
        return;
    }
    // FALSE asks for the window's own copy of the menu, so greying the item touches this page
    // alone; TRUE would reset the menu instead.
    HMENU menu = GetSystemMenu(session->window, FALSE);
    if (!menu) {
        return;
    }
    const bool usable = session->isProgress || CancelUsable(session);
    EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (usable ? MF_ENABLED : MF_GRAYED));
}

// Shared by the close box and the Escape key. A progress page is asked through kPageRequest; other
// pages act as if Cancel had been clicked, and nothing is sent when Cancel cannot be used. The
// procedure may have changed the button, hence the sync afterwards.
void RequestClose(PageSession *session) {
    if (session->isProgress) {
        Notify(session, kPageRequest, 0);
    } else if (CancelUsable(session)) {
        Notify(session, kPageButton, kButtonCancel);
    }
    SyncCloseBox(session);
}

void PlaceWindow(PageSession *session) {
    RECT own;
    GetWindowRect(session->window, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    bool hasPlace;
    RECT place;
    // Copied under the lock, so that the flag and the rectangle belong together and the calls
    // below run without holding it.
    AcquireSRWLockShared(&placeLock);
    hasPlace = hasSavedPlace;
    place = savedPlace;
    ReleaseSRWLockShared(&placeLock);

    POINT anchor;
    HMONITOR monitor;
    if (hasPlace) {
        monitor = MonitorFromRect(&place, MONITOR_DEFAULTTONEAREST);
    } else {
        GetCursorPos(&anchor);
        monitor = MonitorFromPoint(anchor, MONITOR_DEFAULTTOPRIMARY);
    }
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    const RECT &work = info.rcWork;
    int x, y;
    // A wizard page takes over the saved corner. Another page is centred over the saved rectangle:
    // with a place from 100 to 600 and a page 300 wide, x is 100 + (500 - 300) / 2 = 200. Without
    // a saved place the page is centred in the work area of the monitor under the cursor.
    if (hasPlace && session->isWizardPage) {
        x = place.left;
        y = place.top;
    } else if (hasPlace) {
        x = place.left + ((place.right - place.left) - width) / 2;
        y = place.top + ((place.bottom - place.top) - height) / 2;
    } else {
        x = work.left + ((work.right - work.left) - width) / 2;
        y = work.top + ((work.bottom - work.top) - height) / 2;
    }
    // Keep the title bar reachable on the monitor.
    if (x + width > work.right)
        x = work.right - width;
    if (y + height > work.bottom)
        y = work.bottom - height;
    // Left and top are corrected last, so a page larger than the work area overflows to the right
    // and below. With a work area from 0 to 1024 and a width of 1200, x first becomes -176 and
    // then 0.
    if (x < work.left)
        x = work.left;
    if (y < work.top)
        y = work.top;
    SetWindowPos(session->window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void RememberPlace(const PageSession *session) {
    // A minimised window reports a parked position, not the place the next page should open in.
    // Pages outside the wizard leave the saved place alone.
    if (!session->isWizardPage || IsIconic(session->window)) {
        return;
    }
    RECT rect;
    if (!GetWindowRect(session->window, &rect)) {
        return;
    }
    AcquireSRWLockExclusive(&placeLock);
    savedPlace = rect;
    hasSavedPlace = true;
    ReleaseSRWLockExclusive(&placeLock);
}

RECT ControlPixels(HWND page, const ControlDef &control) {
    RECT rect = {control.x, control.y, control.x + control.width, control.y + control.height};
    // Definitions are in dialog units; the mapping uses the page's font, so a band scales together
    // with the controls around it. It needs the window to exist.
    MapDialogRect(page, &rect);
    return rect;
}

HFONT DerivedFont(HWND page, bool bold, int sizeNumerator, int sizeDenominator) {
    HFONT base = reinterpret_cast<HFONT>(SendMessageW(page, WM_GETFONT, 0, 0));
    LOGFONTW font = {};
    // A page without a font of its own answers WM_GETFONT with null; the stock GUI font then
    // supplies the description.
    if (!base || !GetObjectW(base, sizeof(font), &font)) {
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    }
    if (bold) {
        font.lfWeight = FW_BOLD;
    }
    // Scaling keeps the sign of the height: -12 at 3/2 becomes -18, still a character height. The
    // caller owns the new font.
    font.lfHeight = MulDiv(font.lfHeight, sizeNumerator, sizeDenominator);
    return CreateFontIndirectW(&font);
}

LPCWSTR SystemIconName(const std::wstring &name) {
    if (name == L"warning")
        return IDI_WARNING;
    if (name == L"error")
        return IDI_ERROR;
    if (name == L"information")
        return IDI_INFORMATION;
    // Any other name, the empty one included, gives the question mark.
    return IDI_QUESTION;
}

bool InBand(const PageSession *session, HWND control) {
    RECT rect;
    if (!GetWindowRect(control, &rect)) {
        return false;
    }
    // The centre decides, so a control that straddles a band's edge belongs to the side that holds
    // its middle. Bands are in client pixels, hence the conversion from screen coordinates.
    POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ScreenToClient(session->window, &centre);
    for (const RECT &band : session->bands) {
        if (PtInRect(&band, centre)) {
            return true;
        }
    }
    return false;
}

const ControlDef *ControlOfWindow(const PageSession *session, HWND window) {
    // Relies on SetUpControls having added one entry for each control in definition order, so that
    // an index here is valid in the definition too.
    for (size_t i = 0; i < session->controlWindows.size(); ++i) {
        if (session->controlWindows[i] == window) {
            return &session->definition.controls[i];
        }
    }
    return nullptr;
}

void SetUpControls(PageSession *session) {
    HWND page = session->window;
    session->boldFont = DerivedFont(page, true, 1, 1);
    session->titleFont = DerivedFont(page, true, 3, 2);
    // A dialog's controls stand in the order of its template, which is the
    // order of the definition; most of ours have no id to find them by.
    HWND child = GetWindow(page, GW_CHILD);
    for (const ControlDef &control : session->definition.controls) {
        // A band has no window, so it must not use up a child. For a band, a title and a button
        // the list becomes null, first child, second child; moving on here would shift every later
        // control by one.
        if (control.kind == ControlKind::kBand) {
            session->bands.push_back(ControlPixels(page, control));
            session->controlWindows.push_back(nullptr);
            continue;
        }
        HWND item = child;
        session->controlWindows.push_back(item);
        if (child) {
            child = GetWindow(child, GW_HWNDNEXT);
        }
        if (!item) {
            continue;
        }
        switch (control.kind) {
            case ControlKind::kHeading:
                SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(session->boldFont), FALSE);
                break;
            case ControlKind::kTitle:
                SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(session->titleFont), FALSE);
                break;
            case ControlKind::kMarkdown:
                ShowMarkdownFile(item, ExpandPageFilePath(control.text), session->rightToLeft);
                break;
            case ControlKind::kPicture: {
                PageSession::Picture picture = {item, nullptr, 0, 0};
                // The index is the control's position in the vector, worked out from its address,
                // so the loop variable must stay a reference. Either way the session owns the
                // bitmap afterwards and ReleasePageResources deletes it. A failed load is stored
                // as null, which DrawPictureItem skips.
                picture.bitmap =
                    session->pendingPictures != nullptr
                        ? session->pendingPictures->Take(
                              static_cast<size_t>(&control - session->definition.controls.data()),
                              &picture.width, &picture.height)
                        : LoadPagePicture(ExpandPageFilePath(control.text), &picture.width,
                                          &picture.height);
                session->pictures.push_back(picture);
                break;
            }
            case ControlKind::kEdit:
                // A path reads left to right on a mirrored page too.
                if (session->rightToLeft) {
                    const LONG_PTR exStyle = GetWindowLongPtrW(item, GWL_EXSTYLE);
                    SetWindowLongPtrW(item, GWL_EXSTYLE,
                                      exStyle & ~static_cast<LONG_PTR>(WS_EX_LAYOUTRTL));
                }
                break;
            case ControlKind::kIcon:
                SendMessageW(
                    item, STM_SETICON,
                    reinterpret_cast<WPARAM>(LoadIconW(nullptr, SystemIconName(control.text))), 0);
                break;
            default:
                break;
        }
    }
}

// The picture's place in its control: fitted inside (centred, or at the
// right), or covering the whole control with the overflow cut off.
RECT PlacePicture(const RECT &box, int width, int height, unsigned flags) {
    RECT out = box;
    const int boxWidth = box.right - box.left;
    const int boxHeight = box.bottom - box.top;
    // An empty picture or box has no ratio to keep, and the scaling below would divide by zero.
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) {
        return out;
    }
    const bool cover = (flags & kFlagCover) != 0;
    // Starts from the full width and switches to the full height if that does not suit the mode. A
    // 200 x 200 picture in a 100 x 50 box first gets 100 x 100. Fitting finds it too high and
    // makes it 50 x 50, with 25 free on each side when centred; covering keeps 100 x 100 and
    // starts 25 above the box.
    int w = boxWidth;
    int h = MulDiv(height, boxWidth, width);
    if (cover ? h < boxHeight : h > boxHeight) {
        h = boxHeight;
        w = MulDiv(width, boxHeight, height);
    }
    out.left = (flags & kFlagRight) ? box.right - w : box.left + (boxWidth - w) / 2;
    out.top = box.top + (boxHeight - h) / 2;
    out.right = out.left + w;
    out.bottom = out.top + h;
    return out;
}

void DrawPictureItem(PageSession *session, const DRAWITEMSTRUCT *item, const ControlDef &control) {
    // The background is painted first, since a fitted picture leaves part of its control free and
    // a missing one leaves all of it.
    const bool white = InBand(session, item->hwndItem);
    FillRect(item->hDC, &item->rcItem, GetSysColorBrush(white ? COLOR_WINDOW : COLOR_BTNFACE));
    for (const PageSession::Picture &picture : session->pictures) {
        if (picture.control == item->hwndItem && picture.bitmap) {
            RECT target = PlacePicture(item->rcItem, picture.width, picture.height, control.flags);
            // The layout and the clip region set below are both undone by RestoreDC, so they do
            // not leak into later drawing on this device context.
            const int saved = SaveDC(item->hDC);
            // A mirrored page moves its pictures, but must not flip them.
            if (GetLayout(item->hDC) & LAYOUT_RTL) {
                SetLayout(item->hDC, LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED);
            }
            IntersectClipRect(item->hDC, item->rcItem.left, item->rcItem.top, item->rcItem.right,
                              item->rcItem.bottom);
            DrawPagePicture(item->hDC, picture.bitmap, target);
            RestoreDC(item->hDC, saved);
        }
    }
}

// The wizard's label: grey embossed text on an etched line, a little in
// from the left edge as the buttons are from the right one.
void DrawWizardLabel(HWND page, const DRAWITEMSTRUCT *item, bool rightToLeft) {
    HDC dc = item->hDC;
    RECT rect = item->rcItem;
    const UINT reading = rightToLeft ? DT_RTLREADING : 0;
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    // Two separate lengths in one rectangle, converted to pixels together: right is the indent of
    // the text, bottom the space kept free on either side of it.
    RECT margin = {0, 0, 7, 2};
    MapDialogRect(page, &margin);
    wchar_t text[512];
    int length = GetWindowTextW(item->hwndItem, text, ARRAYSIZE(text));
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(item->hwndItem, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    const int middle = (rect.top + rect.bottom) / 2;
    RECT line = {rect.left, middle, rect.right, middle + 2};
    DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    if (length > 0) {
        RECT textRect = rect;
        textRect.left += margin.right;
        // DT_CALCRECT draws nothing but shrinks the rectangle to the text. Its width is kept for
        // the gap in the line; top and bottom are put back because DT_VCENTER needs the full
        // height.
        DrawTextW(dc, text, length, &textRect, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT | reading);
        textRect.top = rect.top;
        textRect.bottom = rect.bottom;
        RECT gap = textRect;
        gap.left -= margin.bottom;
        gap.right += margin.bottom;
        FillRect(dc, &gap, GetSysColorBrush(COLOR_BTNFACE));
        SetBkMode(dc, TRANSPARENT);
        // The light copy, one pixel down and to the right, goes first so that the darker text lies
        // over it.
        RECT shadow = textRect;
        OffsetRect(&shadow, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_3DHILIGHT));
        DrawTextW(dc, text, length, &shadow,
                  DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | DT_LEFT | reading);
        SetTextColor(dc, GetSysColor(COLOR_3DSHADOW));
        DrawTextW(dc, text, length, &textRect,
                  DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | DT_LEFT | reading);
    }
    SelectObject(dc, oldFont);
}

HWND DefaultButton(const PageSession *session) {
    for (const ControlDef &control : session->definition.controls) {
        if (control.kind == ControlKind::kButton && (control.flags & kFlagDefault)) {
            return GetDlgItem(session->window, control.id);
        }
    }
    return nullptr;
}

// Nothing qualifies while the page is hidden, because visibility includes the parents; OpenPage
// must show the window before it asks.
bool CanTakeFocus(HWND page, HWND control) {
    return control && IsChild(page, control) && IsWindowVisible(control) &&
           IsWindowEnabled(control);
}

void FocusSensibly(PageSession *session) {
    HWND page = session->window;
    // Focus the procedure has already set is left alone. Otherwise the default button is tried,
    // then the first tab stop.
    if (CanTakeFocus(page, GetFocus())) {
        return;
    }
    HWND target = DefaultButton(session);
    if (!CanTakeFocus(page, target)) {
        target = GetNextDlgTabItem(page, nullptr, FALSE);
    }
    if (CanTakeFocus(page, target)) {
        // WM_NEXTDLGCTL instead of SetFocus, because the dialog manager then also updates which
        // button is drawn as the default.
        SendMessageW(page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
    }
}

void OpenPage(PageSession *session) {
    SetUpControls(session);
    PlaceWindow(session);
    // Shown before the procedure runs, so that the focus it gives a control
    // is not taken away again when the page is activated.
    ShowWindow(session->window, SW_SHOW);
    SetForegroundWindow(session->window);
    HWND initial = DefaultButton(session);
    if (CanTakeFocus(session->window, initial)) {
        SendMessageW(session->window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(initial), TRUE);
    }
    Notify(session, kPageCreated, 0);
    // The procedure may already have ended the page from this first notification; focus and close
    // box then no longer matter.
    if (!session->ended) {
        FocusSensibly(session);
        SyncCloseBox(session);
    }
}

INT_PTR CALLBACK PageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    PageSession *session = reinterpret_cast<PageSession *>(GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        session = reinterpret_cast<PageSession *>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(session));
        // Stored here because CreatePageWindow has not got the handle back yet, while OpenPage and
        // the procedure it calls already need it.
        session->window = window;
        OpenPage(session);
        // FALSE keeps the dialog manager from setting its own initial focus over the one chosen in
        // OpenPage.
        return FALSE;
    }
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no session is attached yet.
    if (!session) {
        return FALSE;
    }
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            HWND control = reinterpret_cast<HWND>(lParam);
            // A menu command also has zero in the high word, as BN_CLICKED does; the control
            // handle tells them apart. The state is checked again because a command can be sent to
            // a hidden or disabled button.
            if (control && HIWORD(wParam) == BN_CLICKED && IsPushButton(session, id) &&
                IsWindowEnabled(control) && IsWindowVisible(control)) {
                Notify(session, kPageButton, id);
                SyncCloseBox(session);
            }
            return TRUE;
        }
        case WM_CLOSE:
            RequestClose(session);
            return TRUE;
        case WM_NOTIFY:
            if (HandleTextViewNotify(lParam)) {
                // A dialog procedure's return value only says that the message was handled; the
                // answer the control sees is stored in DWLP_MSGRESULT.
                SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
                return TRUE;
            }
            return FALSE;
        case WM_ERASEBKGND: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            RECT client;
            GetClientRect(window, &client);
            FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
            for (const RECT &band : session->bands) {
                FillRect(dc, &band, GetSysColorBrush(COLOR_WINDOW));
            }
            SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            if (InBand(session, reinterpret_cast<HWND>(lParam))) {
                HDC dc = reinterpret_cast<HDC>(wParam);
                SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                // The colour messages are an exception among dialog messages: the brush is
                // returned directly. System brushes are not to be deleted.
                return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
            }
            return FALSE;
        case WM_DRAWITEM: {
            const DRAWITEMSTRUCT *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
            const ControlDef *control = ControlOfWindow(session, item->hwndItem);
            if (control && control->kind == ControlKind::kPicture) {
                DrawPictureItem(session, item, *control);
            } else if (control && control->kind == ControlKind::kWizardLabel) {
                DrawWizardLabel(window, item, session->rightToLeft);
            }
            return TRUE;
        }
        case kCloseProgressMessage:
            if (session->isProgress) {
                RememberPlace(session);
                // Ended with 0 before the window goes, since RunPageLoop takes a vanished window
                // on a page that has not ended for an abort.
                EndPage(session, 0);
                DestroyWindow(window);
                return TRUE;
            }
            return FALSE;
        case WM_ENDSESSION:
            // Zero means that the session goes on after all, so the page stays.
            if (wParam) {
                EndPage(session, kPageAborted);
            }
            return FALSE;
        case WM_DESTROY:
            RememberPlace(session);
            return FALSE;
        default:
            return FALSE;
    }
}

// Runs before IsDialogMessageW, which would otherwise turn Enter and Escape into commands of its
// own. True means that the key is used up. Keys for other windows of the thread pass through.
bool HandlePageKey(PageSession *session, const MSG &message) {
    if (message.message != WM_KEYDOWN ||
        (message.wParam != VK_RETURN && message.wParam != VK_ESCAPE)) {
        return false;
    }
    if (message.hwnd != session->window && !IsChild(session->window, message.hwnd)) {
        return false;
    }
    if (message.wParam == VK_ESCAPE) {
        RequestClose(session);
        return true;
    }
    // Enter on a push button presses that button, as everywhere in Windows;
    // the dialog manager does it.
    HWND focus = GetFocus();
    if (focus && IsChild(session->window, focus) && IsPushButton(session, GetDlgCtrlID(focus))) {
        return false;
    }
    // Enter anywhere else on the page, in an edit field for instance, asks the procedure instead
    // of pressing the default button.
    Notify(session, kPageRequest, 0);
    SyncCloseBox(session);
    return true;
}

}  // namespace

HWND CreatePageWindow(PageSession *session) {
    EnsureCommonControls();
    PrepareTextViews();
    // Started once the page's libraries are bound: loading them takes the
    // loader's lock that the picture decoder needs too.
    PagePictures pictures(PagePicturePaths(session->definition));
    // Taken while the dialog is created; gone with this call.
    struct Pending {
        PageSession *session;
        ~Pending() { session->pendingPictures = nullptr; }
    } pending{session};
    // Set before the dialog is created, as SetUpControls reads it during that call. The guard is
    // declared after the pictures and so destroyed before them: the pointer is cleared before they
    // are freed.
    session->pendingPictures = &pictures;
    const std::wstring &name = session->definition.name;
    // Only the first six characters count, and case matters: dlgwizStart is a wizard page,
    // DlgWizStart is not. PlaceWindow reads the flag during creation, so it must be set by then.
    session->isWizardPage = name.size() >= 6 && (name.compare(0, 6, L"dlgwiz") == 0);
    PageLook look;
    look.frame = session->isWizardPage ? PageFrame::kWizard : PageFrame::kDialog;
    look.rightToLeft = RunLanguageIsRightToLeft();
    session->rightToLeft = look.rightToLeft;
    std::vector<DWORD> dialogTemplate =
        BuildDialogTemplate(session->definition, look, SystemDialogFont(), ExpandExpression);
    HINSTANCE module = nullptr;
    // Finds the module that holds this code, which need not be the program's own. The reference
    // count is unchanged, so there is nothing to release.
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&PageDialogProc), &module);
    HWND window =
        CreateDialogIndirectParamW(module, reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()),
                                   nullptr, &PageDialogProc, reinterpret_cast<LPARAM>(session));
    if (!window) {
        DataError error;
        error.file = L"qkdlg.dat";
        error.line = session->definition.line;
        error.problem = L"the dialog [" + name + L"] cannot be created (error " +
                        DecimalText(GetLastError()) + L")";
        ReportDataError(error);
    }
    return window;
}

int RunPageLoop(PageSession *session) {
    bool quit = false;
    WPARAM quitCode = 0;
    MSG message;
    // The page can have ended already while it was created; the loop is then skipped and the
    // window destroyed below.
    while (!session->ended) {
        if (!IsWindow(session->window)) {
            EndPage(session, kPageAborted);
            break;
        }
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // Someone ends the thread's loop: the page ends, and the quit
            // request stays for whoever runs the loop above us.
            quit = true;
            quitCode = message.wParam;
            EndPage(session, kPageAborted);
            break;
        }
        if (got == -1) {
            EndPage(session, kPageAborted);
            break;
        }
        if (HandlePageKey(session, message)) {
            continue;
        }
        // IsDialogMessageW handles Tab, arrows and the like and dispatches what it accepts; only
        // messages it turns down are dispatched here.
        if (!IsDialogMessageW(session->window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    if (IsWindow(session->window)) {
        // Destroying the window sends WM_DESTROY, where a wizard page's place is saved for the
        // next one.
        DestroyWindow(session->window);
    }
    if (quit) {
        PostQuitMessage(static_cast<int>(quitCode));
    }
    return session->result;
}

void ReleasePageResources(PageSession *session) {
    for (PageSession::Picture &picture : session->pictures) {
        if (picture.bitmap) {
            DeleteObject(picture.bitmap);
        }
    }
    // The list is emptied and the fonts are set to null, so a second call deletes nothing twice.
    session->pictures.clear();
    if (session->boldFont) {
        DeleteObject(session->boldFont);
        session->boldFont = nullptr;
    }
    if (session->titleFont) {
        DeleteObject(session->titleFont);
        session->titleFont = nullptr;
    }
}

int RunModalPage(const wchar_t *dialogName, PageProcedure procedure, unsigned long *exceptionCode) {
    *exceptionCode = 0;
    // Answers as if Cancel had been pressed, without building a page.
    if (PagesCancelledByHelp()) {
        return kButtonCancel;
    }
    PageSession session;
    DataError error;
    if (!dialogName || !CopyDialogDefinition(dialogName, &session.definition, &error)) {
        if (!dialogName) {
            error.file = L"qkdlg.dat";
            error.problem = L"a page was asked for without a name";
        }
        ReportDataError(error);
        return kPageAborted;
    }
    session.procedure = procedure;
    if (!CreatePageWindow(&session)) {
        // Creation can fail after fonts and pictures were made; CreatePageWindow has already shown
        // the message.
        ReleasePageResources(&session);
        return kPageAborted;
    }
    int result = RunPageLoop(&session);
    ReleasePageResources(&session);
    // The exception code leaves through the parameter, so the caller can tell this abort from one
    // without an exception, where the code stays 0.
    if (session.raised) {
        *exceptionCode = session.exceptionCode;
        return kPageAborted;
    }
    return result;
}

void SetPendingPageException(unsigned long code) {
    // Stores the code only if none is waiting: after 5 and then 7, the value is still 5 until it
    // is taken.
    unsigned long none = 0;
    pendingException.compare_exchange_strong(none, code);
}

unsigned long TakePendingPageException() {
    // Reads and clears in one step, so two threads cannot both receive the same exception.
    return pendingException.exchange(0);
}
