/*
 * Shows Markdown in a RichEdit control and opens the links clicked in it. A file is read whole,
 * stripped of its byte order mark, converted to RTF and streamed into the control, which is then
 * subclassed, given its link marks and made read-only. The link addresses hang on the window as a
 * property: the click handler looks them up there, and the subclass frees them when the window is
 * destroyed. EnsureRichEditLoaded has to run before a RichEdit control is created, since loading
 * the library registers its window class. Library loading and font choice happen once per process
 * and are shared by all page threads.
 */
#include "rich_view.h"

#include "markdown_rtf.h"
#include "png_picture.h"
#include "system_library.h"

#include <richedit.h>

#include <cwchar>
#include <initializer_list>
#include <vector>

namespace {

// Pages are a few kilobytes; anything far larger is not a page.
constexpr DWORD kMaxMarkdownBytes = 16u << 20;

// The first property owns a heap vector of links. The second holds the control's former window
// procedure and also marks the view as already subclassed.
const wchar_t kLinksProperty[] = L"ZUDuve.RichViewLinks";
const wchar_t kOldProcProperty[] = L"ZUDuve.RichViewProc";

// Read position in the RTF text. It only points at the string, which must outlive the EM_STREAMIN
// call.
struct StreamSource {
    const std::string *text;
    size_t offset;
};

// RichEdit calls this until it reports 0 bytes. With 10000 bytes of text and a capacity of 4096 it
// delivers 4096, 4096, 1808 and then 0. The return value 0 means no error; the end of the text
// shows only in *done.
DWORD CALLBACK ReadStreamSource(DWORD_PTR cookie, LPBYTE buffer, LONG capacity, LONG *done) {
    auto *source = reinterpret_cast<StreamSource *>(cookie);
    const size_t left = source->text->size() - source->offset;
    const size_t count =
        left < static_cast<size_t>(capacity) ? left : static_cast<size_t>(capacity);
    memcpy(buffer, source->text->data() + source->offset, count);
    source->offset += count;
    *done = static_cast<LONG>(count);
    return 0;
}

// Fails when the file cannot be opened, is over the size limit or gives a read error, after which
// `contents` may be partly filled. An empty file succeeds with an empty string. Writers are not
// shared with, so a file that another program has open for writing does not open here.
bool ReadWholeFile(const wchar_t *path, std::string *contents) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = false;
    LARGE_INTEGER size;
    // The limit also guarantees that the size fits the DWORD counts used by ReadFile below.
    if (GetFileSizeEx(file, &size) && size.QuadPart <= kMaxMarkdownBytes) {
        contents->resize(static_cast<size_t>(size.QuadPart));
        DWORD total = 0;
        ok = true;
        while (total < contents->size()) {
            DWORD got = 0;
            if (!ReadFile(file, &(*contents)[total], static_cast<DWORD>(contents->size()) - total,
                          &got, nullptr)) {
                ok = false;
                break;
            }
            if (got == 0) {
                contents->resize(total);  // the file shrank meanwhile
                break;
            }
            total += got;
        }
    }
    CloseHandle(file);
    return ok;
}

int CALLBACK NoteFontFound(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM found) {
    *reinterpret_cast<bool *>(found) = true;
    // One match is enough, and 0 stops the enumeration.
    return 0;
}

bool FontInstalled(const wchar_t *face) {
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) {
        return false;
    }
    LOGFONTW font{};
    // Together with a face name this searches every character set, so a font is found whatever
    // scripts it covers.
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExW(dc, &font, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

// The first face of the list that the system has; the last one otherwise,
// which the font mapper then replaces.
std::string PickFont(std::initializer_list<const wchar_t *> faces) {
    // The list must hold at least one face, because `chosen` is read below without a check.
    const wchar_t *chosen = nullptr;
    for (const wchar_t *face : faces) {
        chosen = face;
        if (FontInstalled(face)) {
            break;
        }
    }
    std::string narrow;
    for (const wchar_t *p = chosen; *p != 0; ++p) {
        narrow += static_cast<char>(*p);  // the faces above are ASCII
    }
    return narrow;
}

// Picked once per process, by whichever page thread asks first. The
// system's one-time initialisation, not a function-local static: the
// compiler's guard for those brings a whole threads library along.
INIT_ONCE fontsPicked = INIT_ONCE_STATIC_INIT;
// Written only inside PickViewFonts and read only after InitOnceExecuteOnce has returned, so
// readers need no lock.
RtfFonts viewFonts;

BOOL CALLBACK PickViewFonts(INIT_ONCE *, void *, void **) {
    viewFonts.text = PickFont({L"Segoe UI", L"Tahoma"});
    viewFonts.code = PickFont({L"Consolas", L"Courier New", L"Courier"});
    // TRUE marks the initialisation as done; FALSE would make the next caller run it again.
    return TRUE;
}

const RtfFonts &ViewFonts() {
    InitOnceExecuteOnce(&fontsPicked, &PickViewFonts, nullptr, nullptr);
    return viewFonts;
}

// The message is null when the dialog manager asks in general and not about one key. The codes for
// Enter, Esc and Tab equal the characters they produce (13, 27 and 9), so one comparison serves
// both WM_KEYDOWN and WM_CHAR.
bool IsDialogKey(const MSG *message) {
    if (message == nullptr || (message->message != WM_KEYDOWN && message->message != WM_CHAR)) {
        return false;
    }
    return message->wParam == VK_RETURN || message->wParam == VK_ESCAPE ||
           message->wParam == VK_TAB;
}

// The view subclass. A multiline RichEdit claims every key, so on a page
// Enter, Esc and Tab would stop at the view; being read-only it needs only
// the arrows and paging keys, and hands the rest back to the page. It also
// frees the view's links when the window goes. Without DLGC_HASSETSEL the
// dialog manager does not select the whole text when the view gets focus.
LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Read from the window each time, so this one procedure can serve several views.
    auto oldProc = reinterpret_cast<WNDPROC>(GetPropW(window, kOldProcProperty));
    if (oldProc == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_GETDLGCODE) {
        LRESULT code = CallWindowProcW(oldProc, window, message, wParam, lParam);
        code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_HASSETSEL);
        // RichEdit may claim a single message through these flags even after the general ones are
        // gone. They are cleared for the three dialog keys only, so other keys still reach the
        // view.
        if (IsDialogKey(reinterpret_cast<const MSG *>(lParam))) {
            code &= ~static_cast<LRESULT>(DLGC_WANTMESSAGE | DLGC_WANTCHARS);
        }
        return code;
    }
    // The last message a window gets. `oldProc` was read before its property is removed, so the
    // message can still be passed on below. Deleting null is harmless for a view without links.
    if (message == WM_NCDESTROY) {
        delete static_cast<std::vector<RtfLink> *>(RemovePropW(window, kLinksProperty));
        RemovePropW(window, kOldProcProperty);
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc));
    }
    return CallWindowProcW(oldProc, window, message, wParam, lParam);
}

// Does nothing on a second call. Otherwise ViewProc would be stored as its own predecessor and
// call itself without end.
void AttachView(HWND view) {
    if (GetPropW(view, kOldProcProperty) != nullptr) {
        return;
    }
    const LONG_PTR oldProc = GetWindowLongPtrW(view, GWLP_WNDPROC);
    // The property must be in place before the procedure is swapped, because ViewProc treats a
    // window without it as having no old procedure. If it cannot be set, the view stays as it was.
    if (oldProc == 0 || !SetPropW(view, kOldProcProperty, reinterpret_cast<HANDLE>(oldProc))) {
        return;
    }
    SetWindowLongPtrW(view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ViewProc));
}

// Loading new text into the same view refills the existing vector, so links of the old text do not
// linger.
void KeepLinks(HWND view, std::vector<RtfLink> &&links) {
    auto *kept = static_cast<std::vector<RtfLink> *>(GetPropW(view, kLinksProperty));
    if (kept != nullptr) {
        *kept = std::move(links);
        return;
    }
    kept = new std::vector<RtfLink>(std::move(links));
    if (!SetPropW(view, kLinksProperty, kept)) {
        // Without the property nobody would own the vector. Clicks then fall back to the text of
        // the link itself.
        delete kept;
    }
}

// Link positions are used directly as character positions in the control. Only the link attribute
// is in the mask, so font, size and colour stay as the RTF set them. The selection is left on the
// last link.
void MarkLinks(HWND view, const std::vector<RtfLink> &links) {
    for (const RtfLink &link : links) {
        CHARRANGE range = {link.start, link.start + link.length};
        SendMessageW(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        CHARFORMAT2W format{};
        format.cbSize = sizeof format;
        format.dwMask = CFM_LINK;
        format.dwEffects = CFE_LINK;
        SendMessageW(view, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
}

std::wstring TextRange(HWND view, LONG begin, LONG end) {
    if (end <= begin) {
        return std::wstring();
    }
    // One element more than the range, for the terminator EM_GETTEXTRANGE writes. Range 5 to 9
    // needs a buffer of 5 and yields 4 characters, as the returned count leaves the terminator
    // out.
    std::wstring text(static_cast<size_t>(end - begin) + 1, L'\0');
    TEXTRANGEW range;
    range.chrg.cpMin = begin;
    range.chrg.cpMax = end;
    range.lpstrText = &text[0];
    const LRESULT got = SendMessageW(view, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

INIT_ONCE richEditLoaded = INIT_ONCE_STATIC_INIT;

// Reports success whatever came of it, so the load is tried once per process.
BOOL CALLBACK LoadRichEdit(INIT_ONCE *, void *, void **) {
    LoadSystemLibrary(L"Riched20.dll");
    return TRUE;
}

typedef HINSTANCE(WINAPI *ShellExecuteProc)(HWND window, const wchar_t *verb, const wchar_t *file,
                                            const wchar_t *parameters, const wchar_t *folder,
                                            INT show);

// ShellExecuteW starts programs and documents as readily as web pages, so callers must pass the
// address through IsOpenableLinkUrl first. Its result is ignored: a link that fails to open gives
// no message here.
void OpenLink(HWND window, const wchar_t *url) {
    static const ShellExecuteProc shellExecute =
        SystemLibraryFunction<ShellExecuteProc>(L"shell32.dll", "ShellExecuteW");
    // Shell extensions behind an URL's handler may need an apartment.
    if (shellExecute != nullptr && EnsureComOnThisThread()) {
        shellExecute(window, L"open", url, nullptr, nullptr, SW_SHOWNORMAL);
    }
}

}  // namespace

void EnsureRichEditLoaded() {
    InitOnceExecuteOnce(&richEditLoaded, &LoadRichEdit, nullptr, nullptr);
}

// Reduces each run of backslashes to one, except that a path starting with two or more keeps
// exactly two, as a network path needs them. C:\\a\\\b becomes C:\a\b, and \\\server\\share
// becomes \\server\share. Null gives an empty string.
std::wstring NormalizeBackslashes(const wchar_t *path) {
    std::wstring result;
    if (path == nullptr) {
        return result;
    }
    size_t i = 0;
    size_t prefix = 0;
    if (path[0] == L'\\' && path[1] == L'\\') {
        result = L"\\\\";
        prefix = 2;
        for (i = 2; path[i] == L'\\'; ++i) {
        }
    }
    for (; path[i] != 0; ++i) {
        // The size test comes first so that back() is not called on an empty string.
        if (path[i] == L'\\' && result.size() > prefix && result.back() == L'\\') {
            continue;
        }
        result += path[i];
    }
    return result;
}

bool LoadMarkdownTextIntoRichEdit(HWND richEdit, const char *utf8, size_t length) {
    if (richEdit == nullptr || !IsWindow(richEdit)) {
        return false;
    }
    std::vector<RtfLink> links;
    const std::string rtf = MarkdownToRtf(utf8, length, ViewFonts(), &links);

    // The default limit of 32767 characters would cut a long page silently.
    SendMessageW(richEdit, EM_EXLIMITTEXT, 0, static_cast<LPARAM>(rtf.size() + 1024));
    StreamSource source = {&rtf, 0};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
    stream.pfnCallback = ReadStreamSource;
    // Replaces the whole content. The call returns only when streaming has ended, so `source` and
    // `rtf` may be locals.
    SendMessageW(richEdit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    if (stream.dwError != 0) {
        return false;
    }

    // Subclassing comes before KeepLinks, so that the procedure which frees the links is in place.
    // MarkLinks must precede KeepLinks too, because the latter moves the vector's contents away.
    AttachView(richEdit);
    MarkLinks(richEdit, links);
    KeepLinks(richEdit, std::move(links));
    SendMessageW(richEdit, EM_SETREADONLY, TRUE, 0);
    SendMessageW(richEdit, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(RGB(255, 255, 255)));
    const LRESULT mask = SendMessageW(richEdit, EM_GETEVENTMASK, 0, 0);
    // Without ENM_LINK the control sends no EN_LINK and HandleRichEditLink has nothing to act on.
    // The bits already set are kept.
    SendMessageW(richEdit, EM_SETEVENTMASK, 0, mask | ENM_LINK);
    // Undoes the selection MarkLinks left behind, so the page opens at its top with nothing
    // highlighted.
    CHARRANGE start = {0, 0};
    SendMessageW(richEdit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
    SendMessageW(richEdit, WM_VSCROLL, SB_TOP, 0);
    return true;
}

bool LoadMarkdownIntoRichEdit(HWND richEdit, const wchar_t *path) {
    if (path == nullptr || path[0] == 0) {
        return false;
    }
    std::string contents;
    if (!ReadWholeFile(NormalizeBackslashes(path).c_str(), &contents)) {
        return false;
    }
    size_t skip = 0;
    // The UTF-8 byte order mark would otherwise reach the converter as part of the first line.
    if (contents.size() >= 3 && memcmp(contents.data(), "\xEF\xBB\xBF", 3) == 0) {
        skip = 3;
    }
    return LoadMarkdownTextIntoRichEdit(richEdit, contents.data() + skip, contents.size() - skip);
}

std::wstring LinkUrlAt(HWND richEdit, LONG position) {
    const auto *links = static_cast<std::vector<RtfLink> *>(GetPropW(richEdit, kLinksProperty));
    if (links != nullptr) {
        for (const RtfLink &link : *links) {
            // The end is exclusive: a link with start 10 and length 4 covers positions 10 to 13. A
            // position outside every link gives an empty string.
            if (position >= link.start && position < link.start + link.length) {
                return link.url;
            }
        }
    }
    return std::wstring();
}

bool IsOpenableLinkUrl(const wchar_t *url) {
    if (url == nullptr) {
        return false;
    }
    static const wchar_t *const kSchemes[] = {L"http:", L"https:", L"mailto:"};
    for (const wchar_t *scheme : kSchemes) {
        const int length = lstrlenW(scheme);
        if (_wcsnicmp(url, scheme, static_cast<size_t>(length)) == 0 && lstrlenW(url) > length) {
            return true;
        }
    }
    return false;
}

// Expects the lParam of WM_NOTIFY. True means that a click on a link was dealt with, even if its
// address was refused and nothing opened; hovering and button presses return false.
bool HandleRichEditLink(LPARAM lParam) {
    const auto *header = reinterpret_cast<const NMHDR *>(lParam);
    if (header == nullptr || header->code != EN_LINK) {
        return false;
    }
    // Allowed only after the code was checked, since other notifications need not carry the longer
    // ENLINK structure.
    const auto *link = reinterpret_cast<const ENLINK *>(lParam);
    if (link->msg != WM_LBUTTONUP) {
        return false;
    }
    std::wstring url = LinkUrlAt(header->hwndFrom, link->chrg.cpMin);
    if (url.empty()) {
        url = TextRange(header->hwndFrom, link->chrg.cpMin, link->chrg.cpMax);
    }
    if (IsOpenableLinkUrl(url.c_str())) {
        OpenLink(GetAncestor(header->hwndFrom, GA_ROOT), url.c_str());
    }
    return true;
}

void SetRichEditRightToLeft(HWND richEdit) {
    // The view lays out its right-to-left paragraphs itself; mirrored as
    // well, they would be turned back.
    const LONG_PTR exStyle = GetWindowLongPtrW(richEdit, GWL_EXSTYLE);
    SetWindowLongPtrW(richEdit, GWL_EXSTYLE,
                      (exStyle & ~static_cast<LONG_PTR>(WS_EX_LAYOUTRTL)) | WS_EX_RTLREADING |
                          WS_EX_RIGHT | WS_EX_LEFTSCROLLBAR);
    CHARRANGE saved = {};
    // The paragraph format applies to the selection, so the user's selection is saved, everything
    // is selected (0 to -1) and the old one is put back at the end. Only text already loaded is
    // changed.
    SendMessageW(richEdit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&saved));
    CHARRANGE all = {0, -1};
    SendMessageW(richEdit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
    PARAFORMAT2 format = {};
    format.cbSize = sizeof(format);
    format.dwMask = PFM_RTLPARA | PFM_ALIGNMENT;
    format.wEffects = PFE_RTLPARA;
    format.wAlignment = PFA_RIGHT;
    SendMessageW(richEdit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
    SendMessageW(richEdit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&saved));
}
