#include "render_test_support.h"

#include <objbase.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <cwchar>

namespace {

std::wstring g_screenshotFolder;

void RemoveTree(const std::wstring &folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring full = folder + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full);
            } else {
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

template <typename T>
void Release(T *&object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

bool EncodePng(const std::wstring &path, int width, int height, const WICPixelFormatGUID &format,
               const uint8_t *pixels) {
    IWICImagingFactory *factory = nullptr;
    IWICStream *stream = nullptr;
    IWICBitmapEncoder *encoder = nullptr;
    IWICBitmapFrameEncode *frame = nullptr;
    IPropertyBag2 *options = nullptr;
    WICPixelFormatGUID chosen = format;
    const UINT stride = static_cast<UINT>(width) * 4;
    bool ok =
        SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, reinterpret_cast<void **>(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, &options)) &&
        SUCCEEDED(frame->Initialize(options)) &&
        SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))) &&
        SUCCEEDED(frame->SetPixelFormat(&chosen)) && IsEqualGUID(chosen, format) &&
        SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), stride,
                                     stride * static_cast<UINT>(height),
                                     const_cast<BYTE *>(pixels))) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    Release(options);
    Release(frame);
    Release(encoder);
    Release(stream);
    Release(factory);
    return ok;
}

}  // namespace

TempFolder::TempFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    for (unsigned attempt = 0;; ++attempt) {
        wchar_t name[MAX_PATH];
        swprintf(name, MAX_PATH, L"%lsrender-test-%lu-%u", temp, GetCurrentProcessId(), attempt);
        if (CreateDirectoryW(name, nullptr)) {
            path_ = name;
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS || attempt > 1000) {
            ADD_FAILURE() << "cannot create a temporary folder";
            return;
        }
    }
}

TempFolder::~TempFolder() {
    if (!path_.empty()) {
        RemoveTree(path_);
    }
}

bool WriteBytes(const std::wstring &path, const std::string &bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok =
        bytes.empty() ||
        (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size());
    CloseHandle(file);
    return ok;
}

std::string ReadBytes(const std::wstring &path) {
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return bytes;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
}

bool WritePngRgba(const std::wstring &path, int width, int height,
                  const std::vector<Rgba> &pixels) {
    std::vector<uint8_t> bgra;
    for (const Rgba &p : pixels) {
        bgra.insert(bgra.end(), {p.b, p.g, p.r, p.a});
    }
    return static_cast<int>(pixels.size()) == width * height &&
           EncodePng(path, width, height, GUID_WICPixelFormat32bppBGRA, bgra.data());
}

bool SaveBgrAsPng(const std::wstring &path, int width, int height, const uint8_t *bgra) {
    std::vector<uint8_t> opaque(bgra, bgra + static_cast<size_t>(width) * height * 4);
    for (size_t k = 3; k < opaque.size(); k += 4) {
        opaque[k] = 255;
    }
    return EncodePng(path, width, height, GUID_WICPixelFormat32bppBGRA, opaque.data());
}

bool PumpUntil(const std::function<bool()> &done, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) {
            return true;
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

std::wstring ScreenshotFolder() {
    return g_screenshotFolder;
}

bool SaveWindowScreenshot(HWND window, const std::wstring &path) {
    RECT rect;
    if (!GetWindowRect(window, &rect)) {
        return false;
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != 0;
        SelectObject(memory, old);
        GdiFlush();
        ok = ok && SaveBgrAsPng(path, width, height, static_cast<const uint8_t *>(bits));
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

int wmain(int argc, wchar_t **argv) {
    testing::InitGoogleTest(&argc, argv);
    const wchar_t prefix[] = L"--screenshots=";
    for (int k = 1; k < argc; ++k) {
        if (wcsncmp(argv[k], prefix, wcslen(prefix)) == 0) {
            g_screenshotFolder = argv[k] + wcslen(prefix);
            CreateDirectoryW(g_screenshotFolder.c_str(), nullptr);
        }
    }
    // The program initialises COM on its main thread; so do the tests.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
