/*
 * Makes uniquely named folders under the temporary folder and deletes whole trees again.
 * TempFolder joins the two: it makes a folder when constructed and removes it when destroyed.
 */
#include "tests/support/scratch_folder.h"

#include <windows.h>

std::wstring MakeScratchFolder(const std::wstring &tag) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    for (unsigned attempt = 0; attempt < 10000; ++attempt) {
        // Tag "test" in process 1234 first tries "test-1234-0", then "test-1234-1" if that name is
        // taken. Any other error ends the search, as a new number would not help.
        std::wstring folder = std::wstring(temp) + tag + L"-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            return folder + L"\\";
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    return std::wstring();
}

void RemoveTree(const std::wstring &folder) {
    // A failed MakeScratchFolder leaves an empty path, which must not turn into the root of the
    // drive.
    if (folder.empty()) {
        return;
    }
    std::wstring base = folder;
    if (base.back() != L'\\') {
        base += L'\\';
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((base + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring full = base + name;
            // Links to folders are not entered, so the files they point to survive; only the link
            // itself is removed.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                RemoveTree(full);
            } else {
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (!DeleteFileW(full.c_str())) {
                    RemoveDirectoryW(full.c_str());  // a link to a folder
                }
            }
        } while (FindNextFileW(search, &found));
        // An open search handle could keep the folder in use, so it is closed before the folder is
        // removed.
        FindClose(search);
    }
    SetFileAttributesW(base.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(base.c_str());
}

TempFolder::TempFolder(const std::wstring &tag) {
    path_ = MakeScratchFolder(tag);
    if (!path_.empty()) {
        path_.pop_back();
    }
}

TempFolder::~TempFolder() {
    RemoveTree(path_);
}
