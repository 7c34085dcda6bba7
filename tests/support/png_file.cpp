/*
 * Encodes a pixel buffer as a PNG through a chain of WIC objects: factory, file stream, encoder,
 * frame. Each call needs the objects made before it, so the chain stops at the first failure.
 * Cleanup runs either way, and a failed write removes its partial file.
 */
#include "tests/support/png_file.h"

#include <windows.h>
#include <wincodec.h>

namespace {

template <typename T>
void Release(T *&object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

bool WritePng(const std::wstring &path, int width, int height, const uint32_t *pixels) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    // Works in any apartment the caller already has; makes one otherwise.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // These start as null so that cleanup can release whatever the chain got as far as making.
    IWICImagingFactory *factory = nullptr;
    IWICStream *stream = nullptr;
    IWICBitmapEncoder *encoder = nullptr;
    IWICBitmapFrameEncode *frame = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    // Four bytes a pixel with no row padding: a width of 3 gives a stride of 12.
    const UINT stride = static_cast<UINT>(width) * 4;
    // An encoder that would not take BGRA as given would need a conversion;
    // the PNG encoders here take it.
    bool ok =
        SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, reinterpret_cast<void **>(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
        SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))) &&
        SUCCEEDED(frame->SetPixelFormat(&format)) &&
        IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
        SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), stride,
                                     stride * static_cast<UINT>(height),
                                     reinterpret_cast<BYTE *>(const_cast<uint32_t *>(pixels)))) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    // The interfaces must go before CoUninitialize, which may unload the code behind them.
    Release(frame);
    Release(encoder);
    Release(stream);
    Release(factory);
    // S_FALSE, for a thread already initialised the same way, also needs its matching call. A
    // thread in another apartment mode gets a failure code, which must not be balanced.
    if (SUCCEEDED(init)) {
        CoUninitialize();
    }
    if (!ok) {
        // The delete comes after the stream is released, since the open stream would still hold
        // the file.
        DeleteFileW(path.c_str());
    }
    return ok;
}
