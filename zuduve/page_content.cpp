/*
 * Passes the pages' text and picture calls on to the RichEdit and PNG modules. Picture paths are
 * normalized on the way; a text that fails to load is replaced by a message in the view.
 */
#include "zuduve/page_content.h"

#include "zuduve/png_picture.h"
#include "zuduve/rich_view.h"
#include "zuduve/runtime_state.h"

void PrepareTextViews() {
    EnsureRichEditLoaded();
}

bool ShowMarkdownFile(HWND view, const std::wstring &path, bool rightToLeft) {
    if (LoadMarkdownIntoRichEdit(view, path.c_str())) {
        if (rightToLeft) {
            SetRichEditRightToLeft(view);
        }
        return true;
    }
    std::wstring text = ExpandExpression(L"#ErrorTextFile");
    // A key that comes back unchanged was not expanded, so the English sentence stands in. The
    // path is appended to either one.
    if (text == L"#ErrorTextFile") {
        text = L"This text cannot be shown: the file is missing or damaged: ";
    }
    text += NormalizePagePath(path);
    SetWindowTextW(view, text.c_str());
    return false;
}

bool HandleTextViewNotify(LPARAM lParam) {
    return HandleRichEditLink(lParam);
}

HBITMAP LoadPagePicture(const std::wstring &path, int *width, int *height) {
    return LoadPngPicture(NormalizePagePath(path).c_str(), width, height);
}

void DrawPagePicture(HDC dc, HBITMAP picture, const RECT &target) {
    DrawPicture(dc, picture, target);
}

std::wstring NormalizePagePath(const std::wstring &path) {
    return NormalizeBackslashes(path.c_str());
}
