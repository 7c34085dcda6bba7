// A page while it is shown: its definition, window and bookkeeping. Shared
// by the modal pages and the progress page's thread.
#pragma once

#include <windows.h>

#include <vector>

#include "runtime/runtime_api.h"
#include "zuduve/dialog_file.h"

class PagePictures;

struct PageSession {
    DialogDef definition;
    PageProcedure procedure = nullptr;
    bool isProgress = false;
    bool isWizardPage = false;
    bool rightToLeft = false;  // mirrored page of a right-to-left language

    HWND window = nullptr;
    bool ended = false;
    int result = 0;
    bool raised = false;
    unsigned long exceptionCode = 0;

    HFONT boldFont = nullptr;
    HFONT titleFont = nullptr;
    std::vector<RECT> bands;  // client pixels
    // The window of each control of `definition`, in the same order; null
    // for bands, which have none.
    std::vector<HWND> controlWindows;
    struct Picture {
        HWND control;
        HBITMAP bitmap;
        int width, height;
    };
    std::vector<Picture> pictures;
    // Decoded beside the window's creation; only while it is created.
    PagePictures *pendingPictures = nullptr;
};

// Creates the page's window, shows it and sends notification 0. Null, with
// a message shown, when it cannot be built; the definition must already be
// in `session`.
HWND CreatePageWindow(PageSession *session);

// The page's message loop until it ends; returns its result.
int RunPageLoop(PageSession *session);

// Releases fonts and pictures after the window is gone.
void ReleasePageResources(PageSession *session);
