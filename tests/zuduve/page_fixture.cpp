#include "page_fixture.h"

#include <wincodec.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "window_capture.h"

TestArguments &Arguments() {
    static TestArguments arguments;
    return arguments;
}

void ReadTestArguments(int argc, wchar_t **argv) {
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        auto take = [&](const wchar_t *prefix, std::wstring *out) {
            size_t n = wcslen(prefix);
            if (a.compare(0, n, prefix) == 0) {
                *out = a.substr(n);
            }
        };
        take(L"--data=", &Arguments().dataFolder);
        take(L"--dll=", &Arguments().dllPath);
        take(L"--screenshots=", &Arguments().screenshotFolder);
        std::wstring dpi;
        take(L"--dpi=", &dpi);
        if (!dpi.empty()) {
            Arguments().expectedDpi = _wtoi(dpi.c_str());
        }
    }
    std::wstring &data = Arguments().dataFolder;
    if (!data.empty() && data.back() != L'\\') {
        data += L'\\';
    }
}

std::wstring MakeScratchFolder(const wchar_t *tag) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    for (unsigned attempt = 0;; ++attempt) {
        std::wstring folder = std::wstring(temp) + L"zuduve_" + tag + L"_" +
                              std::to_wstring(GetCurrentProcessId()) + L"_" +
                              std::to_wstring(attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            return folder + L"\\";
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return L"";
        }
    }
}

void RemoveScratchFolder(const std::wstring &folder) {
    if (folder.empty()) {
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveScratchFolder(folder + name + L"\\");
            } else {
                DeleteFileW((folder + name).c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

bool WriteFileBytes(const std::wstring &path, const std::string &bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool ok = bytes.empty() ||
              (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size());
    CloseHandle(file);
    return ok;
}

bool CopyDataFiles(const std::wstring &from, const std::wstring &to) {
    for (const wchar_t *name : {L"qklng.dat", L"qkdlg.dat", L"qkfprop.dat"}) {
        if (!CopyFileW((from + name).c_str(), (to + name).c_str(), FALSE)) {
            return false;
        }
    }
    return true;
}

namespace {

// Premultiplied-free BGRA rows, as the PNG encoder takes them.
bool EncodePng(const std::wstring &path, int width, int height,
               const std::vector<uint32_t> &pixels) {
    IWICImagingFactory *factory = nullptr;
    IWICStream *stream = nullptr;
    IWICBitmapEncoder *encoder = nullptr;
    IWICBitmapFrameEncode *frame = nullptr;
    bool ok = false;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&factory)))) {
        return false;
    }
    if (SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
        SUCCEEDED(frame->Initialize(nullptr)) && SUCCEEDED(frame->SetSize(width, height)) &&
        SUCCEEDED(frame->SetPixelFormat(&format)) &&
        IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
        SUCCEEDED(
            frame->WritePixels(height, width * 4, static_cast<UINT>(pixels.size() * 4),
                               reinterpret_cast<BYTE *>(const_cast<uint32_t *>(pixels.data())))) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit())) {
        ok = true;
    }
    if (frame)
        frame->Release();
    if (encoder)
        encoder->Release();
    if (stream)
        stream->Release();
    factory->Release();
    return ok;
}

uint32_t Bgra(int r, int g, int b, int a) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) |
           (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

}  // namespace

bool WriteSidePicture(const std::wstring &path) {
    const int width = 164, height = 314;
    std::vector<uint32_t> pixels(width * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A deep blue ground turning teal downwards, with a lighter ring.
            double t = static_cast<double>(y) / height;
            int r = static_cast<int>(10 + 20 * t), g = static_cast<int>(40 + 110 * t),
                b = static_cast<int>(120 + 40 * t);
            double dx = x - 82.0, dy = y - 110.0, d = std::sqrt(dx * dx + dy * dy);
            if (d > 44 && d < 54) {
                r += 90;
                g += 90;
                b += 80;
            }
            pixels[y * width + x] =
                Bgra(r > 255 ? 255 : r, g > 255 ? 255 : g, b > 255 ? 255 : b, 255);
        }
    }
    return EncodePng(path, width, height, pixels);
}

bool WriteHeaderPicture(const std::wstring &path) {
    const int width = 64, height = 50;
    std::vector<uint32_t> pixels(width * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double dx = x - 40.0, dy = y - 25.0, d = std::sqrt(dx * dx + dy * dy);
            int alpha = d < 20 ? 255 : (d < 22 ? static_cast<int>(255 * (22 - d) / 2) : 0);
            pixels[y * width + x] = Bgra(20, 90 + x, 160, alpha);
        }
    }
    return EncodePng(path, width, height, pixels);
}

bool FillStagingFolder(const std::wstring &folder) {
    const std::string welcome =
        "# Norvik Firmware Package\n\n"
        "This package copies the **firmware images** for your Norvik devices to a folder of "
        "your choice.\n\n"
        "- Close programs that use the devices\n- Keep the devices connected\n\n"
        "Read more on [the support site](https://example.com/support).\n";
    const std::string readme =
        "## Before you update\n\n"
        "1. Back up the *current* settings.\n2. Use `fwtool --check` to test the device.\n\n"
        "> Never unplug a device while it is updated.\n";
    const std::string final =
        "## Done\n\nThe firmware images are in the folder you chose. "
        "Use the **update tool** to load them.\n";
    return CopyDataFiles(Arguments().dataFolder, folder) &&
           WriteSidePicture(folder + L"qkwaterm.png") &&
           WriteHeaderPicture(folder + L"qkheader.png") &&
           WriteFileBytes(folder + L"qkwelcEnglish.md", welcome) &&
           WriteFileBytes(folder + L"qksreadEnglish.md", readme) &&
           WriteFileBytes(folder + L"qkfinEnglish.md", final);
}

bool WaitFor(const std::function<bool()> &condition, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(5);
    }
    return true;
}

std::wstring WindowText(HWND window) {
    wchar_t text[2048] = L"";
    GetWindowTextW(window, text, ARRAYSIZE(text));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[128] = L"";
    GetClassNameW(window, name, ARRAYSIZE(name));
    return name;
}

namespace {

struct Search {
    const wchar_t *caption;
    HWND found;
};

BOOL CALLBACK FindCaption(HWND window, LPARAM context) {
    Search *search = reinterpret_cast<Search *>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window)) {
        return TRUE;
    }
    if (WindowText(window) == search->caption) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

struct BoxSearch {
    const wchar_t *fragment;
    HWND found;
    std::wstring text;
};

BOOL CALLBACK FindStaticText(HWND child, LPARAM context) {
    BoxSearch *search = reinterpret_cast<BoxSearch *>(context);
    if (ClassOf(child) == L"Static") {
        std::wstring text = WindowText(child);
        if (text.find(search->fragment) != std::wstring::npos) {
            search->text = text;
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CALLBACK FindBox(HWND window, LPARAM context) {
    BoxSearch *search = reinterpret_cast<BoxSearch *>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) ||
        ClassOf(window) != L"#32770") {
        return TRUE;
    }
    search->text.clear();
    EnumChildWindows(window, FindStaticText, context);
    if (!search->text.empty()) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindOwnWindow(const wchar_t *caption) {
    Search search = {caption, nullptr};
    EnumWindows(FindCaption, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForOwnWindow(const wchar_t *caption, DWORD timeoutMs) {
    HWND found = nullptr;
    WaitFor([&] { return (found = FindOwnWindow(caption)) != nullptr; }, timeoutMs);
    return found;
}

HWND WaitForMessageBox(const wchar_t *fragment, DWORD timeoutMs, std::wstring *text) {
    BoxSearch search = {fragment, nullptr, L""};
    WaitFor(
        [&] {
            search.found = nullptr;
            EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    if (text) {
        *text = search.text;
    }
    return search.found;
}

HWND FocusOf(HWND page) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (GetGUIThreadInfo(GetWindowThreadProcessId(page, nullptr), &info)) {
        return info.hwndFocus;
    }
    return nullptr;
}

void PostMnemonic(HWND page, wchar_t letter) {
    HWND target = FocusOf(page);
    // Bit 29: the Alt key is down.
    PostMessageW(target ? target : page, WM_SYSCHAR, letter, (1 << 29) | 1);
}

void PostKey(HWND page, UINT key) {
    HWND target = FocusOf(page);
    if (!target) {
        target = page;
    }
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

bool SaveScreenshot(HWND window, const wchar_t *name) {
    if (Arguments().screenshotFolder.empty()) {
        return true;
    }
    // The frame and the controls paint a little after the window shows:
    // take the picture once two captures in a row agree.
    std::wstring folder = Arguments().screenshotFolder;
    if (folder.back() != L'\\') {
        folder += L'\\';
    }
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    CapturedPixels previous, current;
    bool stable = WaitFor(
        [&] {
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 1000, nullptr);
            Sleep(40);
            if (!CaptureWindowPixels(window, current)) {
                return false;
            }
            bool same = current.width == previous.width && current.height == previous.height &&
                        current.bgra == previous.bgra;
            previous = current;
            return same;
        },
        5000);
    return stable && WritePng(current, (folder + name + L".png").c_str());
}
