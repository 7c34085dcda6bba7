// Stand-in for page_content.cpp while the Markdown and picture modules are
// not part of the build: texts show unformatted, pictures not at all.
#include "zuduve/page_content.h"

#include <richedit.h>

#include "zuduve/text_utf.h"

void PrepareTextViews() {
    LoadLibraryW(L"riched20.dll");
}

bool ShowMarkdownFile(HWND view, const std::wstring &path) {
    std::string content;
    if (!ReadWholeFile(NormalizePagePath(path), &content)) {
        SetWindowTextW(view, (L"This text cannot be shown: " + NormalizePagePath(path)).c_str());
        return false;
    }
    SetWindowTextW(view, Utf8ToWide(content).c_str());
    return true;
}

bool HandleTextViewNotify(LPARAM) {
    return false;
}

HBITMAP LoadPagePicture(const std::wstring &, int *width, int *height) {
    *width = *height = 0;
    return nullptr;
}

void DrawPagePicture(HDC, HBITMAP, const RECT &) {}

std::wstring NormalizePagePath(const std::wstring &path) {
    std::wstring out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == L'\\' && !out.empty() && out.back() == L'\\' && i > 1) {
            continue;
        }
        out.push_back(path[i]);
    }
    return out;
}
