// A page's pictures decoded on a worker thread while the page's window is
// built: binding the common controls and creating the dialog's controls take
// longer than decoding, so the pictures are ready when the page is first
// shown, as they were when decoded in turn.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "zuduve/dialog_file.h"

class PagePictures {
  public:
    // Starts decoding each non-empty path (expanded already); `paths` holds
    // one entry a control of the page, empty for controls without a picture.
    explicit PagePictures(std::vector<std::wstring> paths);
    // Waits for the worker and frees the pictures nobody took.
    ~PagePictures();
    PagePictures(const PagePictures &) = delete;
    PagePictures &operator=(const PagePictures &) = delete;

    // The picture of control `index` (the caller owns it from now on), with
    // its size; null and 0 x 0 when the file could not be decoded or the
    // control has none. Waits until the worker is done.
    HBITMAP Take(size_t index, int *width, int *height);

  private:
    struct Decoded {
        std::wstring path;
        HBITMAP bitmap = nullptr;
        int width = 0;
        int height = 0;
    };
    static DWORD WINAPI Work(void *self);
    void DecodeAll();
    void Wait();

    std::vector<Decoded> decoded_;
    HANDLE worker_ = nullptr;
};

// One path a control of `definition`, expanded: the picture file of a
// picture control, empty for every other control.
std::vector<std::wstring> PagePicturePaths(const DialogDef &definition);
