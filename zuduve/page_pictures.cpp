/*
 * Decodes the pictures of a page on one worker thread and hands them out by control index. The
 * constructor fills the list before the thread starts, and Take and the destructor join the thread
 * through Wait before they read a result, so the list needs no lock.
 */
#include "zuduve/page_pictures.h"

#include <objbase.h>

#include "zuduve/page_content.h"
#include "zuduve/runtime_state.h"

PagePictures::PagePictures(std::vector<std::wstring> paths) {
    bool any = false;
    decoded_.resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        any = any || !paths[i].empty();
        decoded_[i].path = std::move(paths[i]);
    }
    if (any) {
        // The worker holds a plain pointer to this object, so the object must stay where it is
        // until Wait has returned.
        worker_ = CreateThread(nullptr, 0, &PagePictures::Work, this, 0, nullptr);
        // Without a worker the pictures are decoded here, as before.
        if (worker_ == nullptr) {
            DecodeAll();
        }
    }
}

PagePictures::~PagePictures() {
    Wait();
    for (Decoded &picture : decoded_) {
        if (picture.bitmap != nullptr) {
            DeleteObject(picture.bitmap);
        }
    }
}

DWORD WINAPI PagePictures::Work(void *self) {
    // The worker's own apartment: the page's thread keeps whatever it had
    // (no apartment at all in most runs), and WIC works multithreaded.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<PagePictures *>(self)->DecodeAll();
    // Only a successful CoInitializeEx may be balanced by CoUninitialize.
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return 0;
}

void PagePictures::DecodeAll() {
    for (Decoded &picture : decoded_) {
        if (!picture.path.empty()) {
            picture.bitmap = LoadPagePicture(picture.path, &picture.width, &picture.height);
        }
    }
}

void PagePictures::Wait() {
    if (worker_ != nullptr) {
        WaitForSingleObject(worker_, INFINITE);
        CloseHandle(worker_);
        // With the handle cleared, later calls return at once; Take runs once a picture and the
        // destructor waits again.
        worker_ = nullptr;
    }
}

HBITMAP PagePictures::Take(size_t index, int *width, int *height) {
    Wait();
    *width = 0;
    *height = 0;
    if (index >= decoded_.size()) {
        return nullptr;
    }
    Decoded &picture = decoded_[index];
    HBITMAP bitmap = picture.bitmap;
    // Emptying the slot keeps the destructor from deleting a bitmap the caller now owns. A second
    // Take of the same index gives null and 0 x 0.
    picture.bitmap = nullptr;
    if (bitmap != nullptr) {
        *width = picture.width;
        *height = picture.height;
    }
    return bitmap;
}

std::vector<std::wstring> PagePicturePaths(const DialogDef &definition) {
    std::vector<std::wstring> paths;
    paths.reserve(definition.controls.size());
    for (const ControlDef &control : definition.controls) {
        paths.push_back(control.kind == ControlKind::kPicture ? ExpandPageFilePath(control.text)
                                                              : std::wstring());
    }
    return paths;
}
