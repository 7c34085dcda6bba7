#include "wizard/folder_browser.h"

#include <shlobj.h>

#include "base/buffers.h"

namespace {

typedef PIDLIST_ABSOLUTE(WINAPI *BrowseForFolderProc)(BROWSEINFOW *browse);
typedef BOOL(WINAPI *PathFromIdListProc)(PCIDLIST_ABSOLUTE list, wchar_t *path);

struct ShellProcedures {
    bool looked;
    BrowseForFolderProc browseForFolder;
    PathFromIdListProc pathFromIdList;
};
ShellProcedures shell;

// The shell library is bound when the folder page first browses, never in a
// run without pages, and only from the system folder. The browser's dialog
// style needs a single-threaded apartment; the program sets one up only
// here, since a COM apartment makes the system open a window (and under Wine
// connect its display driver) that an unattended run has no use for.
bool BindShell() {
    if (shell.looked) {
        return shell.browseForFolder && shell.pathFromIdList;
    }
    shell.looked = true;
    CoInitialize(nullptr);
    wchar_t path[kPathCapacity];
    const UINT length = GetSystemDirectoryW(path, kPathCapacity);
    const wchar_t name[] = L"\\shell32.dll";
    if (length == 0 || length + ARRAYSIZE(name) > kPathCapacity) {
        return false;
    }
    wcscpy(path + length, name);
    HMODULE library = LoadLibraryW(path);
    if (!library) {
        return false;
    }
    // GetProcAddress gives an untyped address; the typedefs are the exports'
    // documented signatures.
    shell.browseForFolder = reinterpret_cast<BrowseForFolderProc>(
        reinterpret_cast<void *>(GetProcAddress(library, "SHBrowseForFolderW")));
    shell.pathFromIdList = reinterpret_cast<PathFromIdListProc>(
        reinterpret_cast<void *>(GetProcAddress(library, "SHGetPathFromIDListW")));
    return shell.browseForFolder && shell.pathFromIdList;
}

}  // namespace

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
    PIDLIST_ABSOLUTE chosen = BindShell() ? shell.browseForFolder(&browse) : nullptr;
    if (!chosen) {
        result[0] = L'\0';
        return 0;
    }
    BOOL converted = shell.pathFromIdList(chosen, result);
    CoTaskMemFree(chosen);
    if (!converted) {
        result[0] = L'\0';
        return 0;
    }
    return converted;
}
