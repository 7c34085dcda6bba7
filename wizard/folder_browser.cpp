#include "wizard/folder_browser.h"

#include <shlobj.h>

#include "base/buffers.h"

int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM callerData) {
    if (message == BFFM_INITIALIZED && callerData) {
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, callerData);
    }
    return 0;
}

int BrowseForFolder(HWND owner, const wchar_t *title, const wchar_t *initialFolder,
                    wchar_t *result) {
    static wchar_t displayName[kMessageCapacity];
    BROWSEINFOW browse = {};
    browse.hwndOwner = owner;
    browse.pidlRoot = nullptr;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = title;
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    browse.lpfn = BrowseCallback;
    browse.lParam = reinterpret_cast<LPARAM>(initialFolder);
    browse.iImage = 0;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (!chosen) {
        result[0] = L'\0';
        return 0;
    }
    BOOL converted = SHGetPathFromIDListW(chosen, result);
    CoTaskMemFree(chosen);
    if (!converted) {
        result[0] = L'\0';
        return 0;
    }
    return converted;
}
