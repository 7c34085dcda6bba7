/*
 * Decodes an image file into a 32-bit bitmap with alpha and paints it at any size. Loading runs
 * from a WIC decoder through its first frame to a format converter that writes straight into the
 * memory of a DIB section, in the premultiplied form AlphaBlend requires. Drawing blends that
 * bitmap directly when the target has the same size. Otherwise the pixels are copied out,
 * resampled one axis at a time into a temporary DIB, and that one is blended one to one. Loading
 * sets up COM on its thread first; drawing uses GDI alone.
 */
#include "png_picture.h"

#include "rich_view.h"
#include "system_library.h"

#include <objbase.h>
#include <wincodec.h>

#include <cstdint>
#include <vector>

namespace {

// Wizard pictures are a few hundred pixels wide; this keeps a damaged or
// hostile header from asking for gigabytes.
constexpr UINT kMaxPictureSide = 8192;

// Nulls the caller's pointer as well, so cleanup can run on every path whether or not the
// interface was ever obtained.
template <typename T>
void Release(T *&object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// The negative height puts the top row first in memory, the order in which CopyPixels and Resample
// write. At 32 bits a row is exactly width * 4 bytes, without padding. The pixels behind `bits`
// belong to the bitmap and vanish with DeleteObject.
HBITMAP CreateTopDownDib(int width, int height, void **bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// Scales the three colours by alpha / 255, rounded to nearest, and leaves alpha alone: colour 200
// at alpha 128 becomes (25600 + 127) / 255 = 100. Must run once only, since a second pass would
// darken the picture again.
void Premultiply(uint8_t *pixels, size_t count) {
    for (size_t k = 0; k < count; ++k, pixels += 4) {
        const unsigned alpha = pixels[3];
        for (int channel = 0; channel < 3; ++channel) {
            pixels[channel] = static_cast<uint8_t>((pixels[channel] * alpha + 127) / 255);
        }
    }
}

// Converts the first frame to premultiplied BGRA. Some WIC versions lack
// the direct conversion; straight BGRA premultiplied here gives the same.
bool CopyPremultiplied(IWICImagingFactory *factory, IWICBitmapFrameDecode *frame, UINT width,
                       UINT height, uint8_t *bits) {
    // Cannot overflow, because LoadPngPicture limits both sides to 8192: 8192 * 4 * 8192 is
    // 268435456 bytes.
    const UINT stride = width * 4;
    const UINT size = stride * height;
    const WICPixelFormatGUID *const formats[] = {&GUID_WICPixelFormat32bppPBGRA,
                                                 &GUID_WICPixelFormat32bppBGRA};
    for (const WICPixelFormatGUID *format : formats) {
        // Each format gets a converter of its own, released below before the outcome is looked at,
        // so neither success nor failure leaks it.
        IWICFormatConverter *converter = nullptr;
        bool copied = false;
        if (SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
            SUCCEEDED(converter->Initialize(frame, *format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                            WICBitmapPaletteTypeCustom)) &&
            SUCCEEDED(converter->CopyPixels(nullptr, stride, size, bits))) {
            copied = true;
        }
        Release(converter);
        if (copied) {
            // Comparing addresses is enough, as `formats` holds the addresses of these same GUIDs.
            // Pixels from the first format are already premultiplied and must not go through
            // Premultiply.
            if (format == &GUID_WICPixelFormat32bppBGRA) {
                Premultiply(bits, static_cast<size_t>(width) * height);
            }
            return true;
        }
    }
    return false;
}

// One axis of a resampling: each target pixel takes weighted source pixels
// (weights in 1/65536). Shrinking averages the covered area, so thin lines
// and text in a picture stay visible; enlarging interpolates linearly.
struct Tap {
    int source;
    uint32_t weight;
};

// Returns one list of taps per target pixel; both sizes must be positive. Shrinking 5 to 2 gives a
// scale of 2.5, so target pixel 0 covers sources 0 and 1 fully (26214 each) and half of source 2
// (13107). Weights are rounded one by one, so their sum, here 65535, may miss 65536 slightly.
std::vector<std::vector<Tap>> AxisTaps(int from, int to) {
    std::vector<std::vector<Tap>> taps(static_cast<size_t>(to));
    const double scale = static_cast<double>(from) / to;
    for (int d = 0; d < to; ++d) {
        std::vector<Tap> &list = taps[static_cast<size_t>(d)];
        // Equal sizes take the other branch, where each pixel gets its own source at full weight.
        // That matters when only one axis changes.
        if (scale > 1.0) {
            const double begin = d * scale;
            const double end = begin + scale;
            for (int s = static_cast<int>(begin); s < from && s < end; ++s) {
                const double left = s > begin ? s : begin;
                const double right = s + 1 < end ? s + 1 : end;
                list.push_back({s, static_cast<uint32_t>((right - left) / scale * 65536.0 + 0.5)});
            }
        } else {
            // Pixel centres are aligned, not left edges. Enlarging 2 to 4, target pixel 1 lies at
            // 1.5 * 0.5 - 0.5 = 0.25 and takes 49152 of source 0 and 16384 of source 1. Pixel 0
            // would lie at -0.25 and is moved to 0.
            double center = (d + 0.5) * scale - 0.5;
            if (center < 0) {
                center = 0;
            }
            int s = static_cast<int>(center);
            if (s > from - 1) {
                s = from - 1;
            }
            const double fraction = center - s;
            // At the far edge there is no next pixel, so both taps read the last one and still add
            // up to full weight.
            const int next = s + 1 < from ? s + 1 : s;
            list.push_back({s, static_cast<uint32_t>((1.0 - fraction) * 65536.0 + 0.5)});
            list.push_back({next, static_cast<uint32_t>(fraction * 65536.0 + 0.5)});
        }
    }
    return taps;
}

// Turns a weighted sum back into a byte; 32768 is one half in units of 1/65536. The cap is needed
// because many weights rounded up can total more than 65536, and a result of 256 would wrap to 0.
uint8_t Clamp(uint64_t value) {
    const uint64_t rounded = (value + 32768) >> 16;
    return static_cast<uint8_t>(rounded > 255 ? 255 : rounded);
}

// Resamples premultiplied BGRA pixels; premultiplied values average without
// the dark fringes that straight alpha would give.
void Resample(const uint8_t *source, int sourceWidth, int sourceHeight, uint8_t *target,
              int targetWidth, int targetHeight) {
    // Horizontal pass first, then vertical, so a pixel costs the sum of its taps per axis and not
    // their product. The buffer in between has the target's width but still the source's height.
    // Source and target rows must be packed at width * 4 bytes.
    const auto columns = AxisTaps(sourceWidth, targetWidth);
    const auto rows = AxisTaps(sourceHeight, targetHeight);
    std::vector<uint8_t> wide(static_cast<size_t>(targetWidth) * sourceHeight * 4);
    for (int y = 0; y < sourceHeight; ++y) {
        const uint8_t *in = source + static_cast<size_t>(y) * sourceWidth * 4;
        uint8_t *out = &wide[static_cast<size_t>(y) * targetWidth * 4];
        for (int x = 0; x < targetWidth; ++x) {
            uint64_t sum[4] = {0, 0, 0, 0};
            for (const Tap &tap : columns[static_cast<size_t>(x)]) {
                for (int c = 0; c < 4; ++c) {
                    sum[c] += static_cast<uint64_t>(in[tap.source * 4 + c]) * tap.weight;
                }
            }
            for (int c = 0; c < 4; ++c) {
                out[x * 4 + c] = Clamp(sum[c]);
            }
        }
    }
    for (int y = 0; y < targetHeight; ++y) {
        uint8_t *out = target + static_cast<size_t>(y) * targetWidth * 4;
        for (int x = 0; x < targetWidth; ++x) {
            uint64_t sum[4] = {0, 0, 0, 0};
            for (const Tap &tap : rows[static_cast<size_t>(y)]) {
                // The vertical taps choose rows of the intermediate picture; the column stays x,
                // which already counts in target pixels.
                const uint8_t *in = &wide[(static_cast<size_t>(tap.source) * targetWidth + x) * 4];
                for (int c = 0; c < 4; ++c) {
                    sum[c] += static_cast<uint64_t>(in[c]) * tap.weight;
                }
            }
            for (int c = 0; c < 4; ++c) {
                out[x * 4 + c] = Clamp(sum[c]);
            }
            // Rounding must not leave a colour brighter than its coverage.
            for (int c = 0; c < 3; ++c) {
                // AlphaBlend adds the colour to a background weighted by 255 - alpha, so a colour
                // above its alpha could push the sum past 255.
                if (out[x * 4 + c] > out[x * 4 + 3]) {
                    out[x * 4 + c] = out[x * 4 + 3];
                }
            }
        }
    }
}

typedef BOOL(WINAPI *AlphaBlendProc)(HDC target, int x, int y, int width, int height, HDC source,
                                     int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                                     BLENDFUNCTION blend);

// Looks the function up on the first call and keeps the result. Without it the picture is silently
// left out and the page stays as it was.
void Blend(HDC dc, const RECT &target, HDC source, int width, int height) {
    static const AlphaBlendProc alphaBlend =
        SystemLibraryFunction<AlphaBlendProc>(L"msimg32.dll", "AlphaBlend");
    if (alphaBlend == nullptr) {
        return;
    }
    // A constant alpha of 255 leaves the weighting to each pixel's own alpha.
    const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    alphaBlend(dc, target.left, target.top, target.right - target.left, target.bottom - target.top,
               source, 0, 0, width, height, blend);
}

}  // namespace

bool EnsureComOnThisThread() {
    // Once per thread: the successful initialisation stays for the thread's
    // life, so repeated calls do not pile up references.
    static thread_local bool ready = false;
    if (ready) {
        return true;
    }
    // S_FALSE, meaning the thread already had this kind of apartment, counts as success too.
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // RPC_E_CHANGED_MODE: the thread already chose the multithreaded
    // apartment, where WIC works as well.
    ready = SUCCEEDED(result) || result == RPC_E_CHANGED_MODE;
    // After a failure `ready` stays false, so the next call on this thread tries again.
    return ready;
}

HBITMAP LoadPngPicture(const wchar_t *path, int *width, int *height) {
    if (width != nullptr) {
        *width = 0;
    }
    if (height != nullptr) {
        *height = 0;
    }
    if (path == nullptr || path[0] == 0) {
        return nullptr;
    }
    // The program initialises no apartment (a run without pages needs none).
    if (!EnsureComOnThisThread()) {
        return nullptr;
    }
    const std::wstring name = NormalizeBackslashes(path);
    // Everything is declared before the first goto, because C++ forbids a jump past an
    // initialisation. The nulls also tell the cleanup at `done` what was never obtained.
    IWICImagingFactory *factory = nullptr;
    IWICBitmapDecoder *decoder = nullptr;
    IWICBitmapFrameDecode *frame = nullptr;
    HBITMAP bitmap = nullptr;
    void *bits = nullptr;
    UINT pictureWidth = 0;
    UINT pictureHeight = 0;

    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void **>(&factory)))) {
        goto done;
    }
    if (FAILED(factory->CreateDecoderFromFilename(name.c_str(), nullptr, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) ||
        FAILED(frame->GetSize(&pictureWidth, &pictureHeight))) {
        goto done;
    }
    // Checked before any pixel memory is allocated. The limit also keeps the casts to int and the
    // byte counts in CopyPremultiplied within range.
    if (pictureWidth == 0 || pictureHeight == 0 || pictureWidth > kMaxPictureSide ||
        pictureHeight > kMaxPictureSide) {
        goto done;
    }
    bitmap =
        CreateTopDownDib(static_cast<int>(pictureWidth), static_cast<int>(pictureHeight), &bits);
    if (bitmap == nullptr) {
        goto done;
    }
    if (!CopyPremultiplied(factory, frame, pictureWidth, pictureHeight,
                           static_cast<uint8_t *>(bits))) {
        // A failed conversion may have written part of the pixels, so the bitmap is dropped and
        // `done` returns null.
        DeleteObject(bitmap);
        bitmap = nullptr;
        goto done;
    }
    // Stored only once the pixels are complete, so a failure leaves the zeros set at the top.
    if (width != nullptr) {
        *width = static_cast<int>(pictureWidth);
    }
    if (height != nullptr) {
        *height = static_cast<int>(pictureHeight);
    }

done:
    // Reached on success as well. The bitmap has its own copy of the pixels and does not need
    // these objects any more.
    Release(frame);
    Release(decoder);
    Release(factory);
    return bitmap;
}

void DrawPicture(HDC dc, HBITMAP picture, const RECT &target) {
    const int targetWidth = target.right - target.left;
    const int targetHeight = target.bottom - target.top;
    if (dc == nullptr || picture == nullptr || targetWidth <= 0 || targetHeight <= 0) {
        return;
    }
    BITMAP header;
    // Blend relies on an alpha byte in each pixel, so any other depth is refused.
    if (GetObjectW(picture, sizeof header, &header) == 0 || header.bmBitsPixel != 32) {
        return;
    }
    const int width = header.bmWidth;
    const int height = header.bmHeight;  // positive even for a top-down DIB
    HDC memory = CreateCompatibleDC(dc);
    if (memory == nullptr) {
        return;
    }
    if (width == targetWidth && height == targetHeight) {
        HGDIOBJ old = SelectObject(memory, picture);
        Blend(dc, target, memory, width, height);
        // The old bitmap goes back in before the DC is deleted, since GDI will not delete a bitmap
        // that is still selected and the caller must be able to free `picture`.
        SelectObject(memory, old);
        DeleteDC(memory);
        return;
    }
    // AlphaBlend scales by dropping or repeating pixels; a picture drawn at
    // another size (the page's DPI) is resampled here first. GetDIBits hands
    // the pixels over top-down whatever the bitmap's own row order, which
    // GetObject does not tell reliably.
    std::vector<uint8_t> source(static_cast<size_t>(width) * height * 4);
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof request.bmiHeader;
    request.bmiHeader.biWidth = width;
    request.bmiHeader.biHeight = -height;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP scaled = nullptr;
    // GetDIBits needs `picture` not to be selected into a DC, which holds here because only the
    // equal-size branch selects it. It returns the number of rows copied; with fewer than all of
    // them, no scaled bitmap is created and nothing is drawn.
    if (GetDIBits(memory, picture, 0, static_cast<UINT>(height), source.data(), &request,
                  DIB_RGB_COLORS) == height &&
        (scaled = CreateTopDownDib(targetWidth, targetHeight, &bits)) != nullptr) {
        Resample(source.data(), width, height, static_cast<uint8_t *>(bits), targetWidth,
                 targetHeight);
        HGDIOBJ old = SelectObject(memory, scaled);
        Blend(dc, target, memory, targetWidth, targetHeight);
        SelectObject(memory, old);
    }
    if (scaled != nullptr) {
        // Possible only after the scaled bitmap has been deselected above.
        DeleteObject(scaled);
    }
    DeleteDC(memory);
}
