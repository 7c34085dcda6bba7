// Scratch folders under the temporary folder.
#pragma once

#include <string>

// A fresh, empty folder named after the tag, with a trailing backslash;
// empty when none can be made.
std::wstring MakeScratchFolder(const std::wstring &tag);

// Deletes a folder tree, read-only files included. The name may end in a
// backslash.
void RemoveTree(const std::wstring &folder);

// A fresh folder that goes, with everything in it, when the object goes.
class TempFolder {
  public:
    explicit TempFolder(const std::wstring &tag = L"test");
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // Without the trailing backslash.
    const std::wstring &path() const { return path_; }
    std::wstring File(const wchar_t *name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};
