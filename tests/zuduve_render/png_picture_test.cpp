/*
 * Writes small PNG files with known pixels, loads them with LoadPngPicture and checks either the
 * bitmap's memory or what DrawPicture puts on a canvas. The expected colours are worked out here
 * from the straight-alpha source pixels, with a small tolerance for rounding. Each test starts
 * with a fresh fixture file in a scratch folder. A canvas frees its own bitmap, whereas a loaded
 * picture belongs to the test and must be deleted by it.
 */
#include "zuduve/png_picture.h"

#include "render_test_support.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Two rows of four, top row first. The alphas cover opaque, partly and fully transparent pixels,
// and the rows differ in every column, so a picture loaded upside down is noticed. The count must
// match the width and height below.
const std::vector<Rgba> kFixturePixels = {
    {255, 0, 0, 255}, {0, 255, 0, 128},    {0, 0, 255, 0}, {255, 255, 255, 64},
    {0, 0, 255, 255}, {200, 100, 50, 200}, {0, 0, 0, 255}, {255, 255, 255, 255},
};
constexpr int kFixtureWidth = 4;
constexpr int kFixtureHeight = 2;

// Adding 127 before the division rounds to the nearest value: channel 200 at alpha 200 gives 40127
// / 255 = 157. The product is computed as int, so it does not overflow a byte.
uint8_t Premultiplied(uint8_t channel, uint8_t alpha) {
    return static_cast<uint8_t>((channel * alpha + 127) / 255);
}

// Owns the bitmap and deletes it at the end of its scope. The bits are memory of that bitmap and
// are valid just as long. It is handed on by reference, since a copy would delete the same bitmap
// again.
struct Dib {
    HBITMAP bitmap = nullptr;
    uint8_t *bits = nullptr;
    int width = 0;
    int height = 0;
    ~Dib() {
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
    }
    const uint8_t *Pixel(int x, int y) const {
        // Rows of 32-bit pixels need no padding, so the offset follows from the width alone: in a
        // canvas 8 wide, pixel (2, 1) lies at (8 + 2) * 4 = 40.
        return bits + (static_cast<size_t>(y) * width + x) * 4;
    }
};

// A top-down canvas filled with one opaque colour.
void MakeCanvas(Dib &dib, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // The negative height is what puts the top row first in memory; with a positive one, Pixel
    // would count rows from the bottom.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    dib.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    dib.bits = static_cast<uint8_t *>(bits);
    dib.width = width;
    dib.height = height;
    for (int k = 0; k < width * height; ++k) {
        // The bytes of a pixel lie in the order blue, green, red, alpha.
        dib.bits[k * 4 + 0] = b;
        dib.bits[k * 4 + 1] = g;
        dib.bits[k * 4 + 2] = r;
        dib.bits[k * 4 + 3] = 255;
    }
}

void Draw(Dib &canvas, HBITMAP picture, const RECT &target) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, canvas.bitmap);
    DrawPicture(dc, picture, target);
    // GDI may hold drawing calls back in a batch. The tests read the pixels straight from memory,
    // so the batch has to be carried out first.
    GdiFlush();
    // The canvas must be out of the device context before the context goes, and a bitmap still
    // selected into one cannot be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
}

// The colour a straight-alpha pixel gives over an opaque background.
int Over(uint8_t source, uint8_t alpha, uint8_t background) {
    // Rounded like Premultiplied. Black at alpha 128 over white gives (0 + 255 * 127 + 127) / 255
    // = 127.
    return (source * alpha + background * (255 - alpha) + 127) / 255;
}

void ExpectNear(const uint8_t *bgra, int r, int g, int b, const std::string &where) {
    // Two steps either way leave room for rounding once when premultiplying and again when
    // blending. The cast to int makes the message show a number instead of a character.
    EXPECT_LE(std::abs(bgra[2] - r), 2) << where << " red " << int(bgra[2]);
    EXPECT_LE(std::abs(bgra[1] - g), 2) << where << " green " << int(bgra[1]);
    EXPECT_LE(std::abs(bgra[0] - b), 2) << where << " blue " << int(bgra[0]);
}

class PngPicture : public testing::Test {
  protected:
    void SetUp() override {
        fixture_ = folder_.File(L"fixture.png");
        // If the file cannot be written, this fatal failure keeps the test body from running.
        ASSERT_TRUE(WritePngRgba(fixture_, kFixtureWidth, kFixtureHeight, kFixturePixels));
    }
    TempFolder folder_;
    std::wstring fixture_;
};

TEST_F(PngPicture, DecodesToTopDownPremultipliedPixels) {
    int width = 0;
    int height = 0;
    HBITMAP picture = LoadPngPicture(fixture_.c_str(), &width, &height);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(width, kFixtureWidth);
    EXPECT_EQ(height, kFixtureHeight);

    DIBSECTION section;
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for another kind of bitmap it
    // returns a smaller size, and there would be no bits to read.
    ASSERT_EQ(GetObjectW(picture, sizeof section, &section), static_cast<int>(sizeof section));
    EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
    EXPECT_EQ(section.dsBm.bmWidth, kFixtureWidth);
    EXPECT_EQ(section.dsBm.bmHeight, kFixtureHeight);
    const auto *bits = static_cast<const uint8_t *>(section.dsBm.bmBits);
    ASSERT_NE(bits, nullptr);
    for (size_t k = 0; k < kFixturePixels.size(); ++k) {
        const Rgba &p = kFixturePixels[k];
        // Counting straight through works because the rows are unpadded and expected from the top
        // down.
        const uint8_t *got = bits + k * 4;
        const std::string where = "pixel " + std::to_string(k);
        // Alpha has to be exact, while a colour may be one off through a different way of
        // rounding. The blue pixel with alpha 0 shows the premultiplying: its 255 must have become
        // 0.
        EXPECT_EQ(got[3], p.a) << where;
        EXPECT_LE(std::abs(got[2] - Premultiplied(p.r, p.a)), 1) << where;
        EXPECT_LE(std::abs(got[1] - Premultiplied(p.g, p.a)), 1) << where;
        EXPECT_LE(std::abs(got[0] - Premultiplied(p.b, p.a)), 1) << where;
    }
    DeleteObject(picture);
}

TEST_F(PngPicture, OpensPathsWithDoubledBackslashes) {
    ASSERT_TRUE(
        WritePngRgba(folder_.File(L"pic.png"), kFixtureWidth, kFixtureHeight, kFixturePixels));
    // The literal stands for two backslashes in the path itself.
    const std::wstring doubled = folder_.path() + L"\\\\pic.png";
    int width = 0;
    HBITMAP picture = LoadPngPicture(doubled.c_str(), &width, nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(width, kFixtureWidth);
    DeleteObject(picture);
}

TEST_F(PngPicture, RejectsMissingAndDamagedFiles) {
    const std::string valid = FileBytes(fixture_);
    // Guards the arithmetic on the size below, which is unsigned and would wrap for a very short
    // file.
    ASSERT_GT(valid.size(), 60u);
    std::string flipped = valid;
    // Past the signature and header chunk: the image data and its checksum.
    for (size_t k = 45; k < flipped.size() - 12; ++k) {
        // XOR with a non-zero value changes every byte it meets. The last 12 bytes are left alone:
        // they are the empty end chunk, with four bytes each for length, name and checksum.
        flipped[k] = static_cast<char>(flipped[k] ^ 0x5A);
    }
    struct Case {
        const char *name;
        const wchar_t *file;  // null: the path is used as given
        std::string bytes;
    };
    // The cuts follow the PNG layout: the signature is 8 bytes and the header chunk 25 (length 4,
    // name 4, data 13, checksum 4), so 33 bytes end right after the header.
    const Case cases[] = {
        {"empty", L"empty.png", ""},
        {"text", L"text.png", "this is not a picture"},
        {"signature_only", L"sig.png", valid.substr(0, 8)},
        {"signature_then_junk", L"junk.png", valid.substr(0, 8) + std::string(64, '\x7F')},
        {"header_only", L"cut.png", valid.substr(0, 33)},
        {"cut_in_data", L"cutdata.png", valid.substr(0, valid.size() / 2 + 10)},
        {"scrambled_data", L"scrambled.png", flipped},
    };
    for (const Case &c : cases) {
        const std::wstring path = folder_.File(c.file);
        ASSERT_TRUE(WriteFileBytes(path, c.bytes)) << c.name;
        // Starting from 7 shows that the loader itself sets the sizes to 0 when it fails.
        int width = 7;
        int height = 7;
        HBITMAP picture = LoadPngPicture(path.c_str(), &width, &height);
        EXPECT_EQ(picture, nullptr) << c.name;
        EXPECT_EQ(width, 0) << c.name;
        EXPECT_EQ(height, 0) << c.name;
        if (picture != nullptr) {
            DeleteObject(picture);
        }
    }
    // Paths that hold no file at all: a name that does not exist, the folder itself and an empty
    // string.
    for (const std::wstring &path :
         {folder_.File(L"missing.png"), folder_.path(), std::wstring(L"")}) {
        int width = 7;
        EXPECT_EQ(LoadPngPicture(path.c_str(), &width, nullptr), nullptr);
        EXPECT_EQ(width, 0);
    }
    // The path may be null too, and both size pointers are optional.
    EXPECT_EQ(LoadPngPicture(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(PngPicture, DrawsWithAlphaAtItsOwnSize) {
    HBITMAP picture = LoadPngPicture(fixture_.c_str(), nullptr, nullptr);
    ASSERT_NE(picture, nullptr);
    Dib canvas;
    MakeCanvas(canvas, 8, 4, 255, 255, 255);
    // Right and bottom of a RECT are exclusive, so this target covers columns 2 to 5 and rows 1
    // and 2, exactly the size of the picture.
    Draw(canvas, picture, RECT{2, 1, 2 + kFixtureWidth, 1 + kFixtureHeight});
    for (int y = 0; y < kFixtureHeight; ++y) {
        for (int x = 0; x < kFixtureWidth; ++x) {
            const Rgba &p = kFixturePixels[static_cast<size_t>(y * kFixtureWidth + x)];
            // Over white, the green pixel with alpha 128 becomes (127, 255, 127), and the fully
            // transparent one leaves the background as it was.
            ExpectNear(canvas.Pixel(2 + x, 1 + y), Over(p.r, p.a, 255), Over(p.g, p.a, 255),
                       Over(p.b, p.a, 255), "at " + std::to_string(x) + "," + std::to_string(y));
        }
    }
    ExpectNear(canvas.Pixel(0, 0), 255, 255, 255, "outside the target");
    ExpectNear(canvas.Pixel(7, 3), 255, 255, 255, "outside the target");
    DeleteObject(picture);
}

// A picture of one colour must stay that colour at every size: wrong
// weights show up as darker, lighter or missing pixels.
TEST_F(PngPicture, ScalingKeepsColourAndAlpha) {
    const Rgba colour = {255, 0, 0, 128};
    struct Case {
        int sourceWidth, sourceHeight, targetWidth, targetHeight;
    };
    const Case cases[] = {
        {3, 3, 7, 5}, {7, 5, 3, 2}, {1, 1, 10, 10}, {16, 16, 1, 1}, {5, 9, 11, 4}};
    for (const Case &c : cases) {
        const std::wstring path = folder_.File(L"uniform.png");
        ASSERT_TRUE(WritePngRgba(
            path, c.sourceWidth, c.sourceHeight,
            std::vector<Rgba>(static_cast<size_t>(c.sourceWidth * c.sourceHeight), colour)));
        HBITMAP picture = LoadPngPicture(path.c_str(), nullptr, nullptr);
        ASSERT_NE(picture, nullptr);
        Dib canvas;
        // The canvas is one pixel larger on each side, so that drawing beyond the target can be
        // seen.
        MakeCanvas(canvas, c.targetWidth + 2, c.targetHeight + 2, 255, 255, 255);
        Draw(canvas, picture, RECT{1, 1, 1 + c.targetWidth, 1 + c.targetHeight});
        const std::string size =
            std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
            std::to_string(c.targetWidth) + "x" + std::to_string(c.targetHeight);
        for (int y = 0; y < c.targetHeight; ++y) {
            for (int x = 0; x < c.targetWidth; ++x) {
                // Red stays at 255 because picture and background both have it in full; green and
                // blue come to 127.
                ExpectNear(canvas.Pixel(1 + x, 1 + y), 255, Over(0, 128, 255), Over(0, 128, 255),
                           size + " at " + std::to_string(x) + "," + std::to_string(y));
            }
        }
        ExpectNear(canvas.Pixel(0, 0), 255, 255, 255, size + " outside");
        ExpectNear(canvas.Pixel(c.targetWidth + 1, c.targetHeight + 1), 255, 255, 255,
                   size + " outside");
        DeleteObject(picture);
    }
}

// Enlarged and reduced pictures are filtered, not drawn with dropped or
// repeated pixels: a black-white edge gets grey steps, a fine checkerboard
// turns grey.
TEST_F(PngPicture, ScalingSmoothsInsteadOfDroppingPixels) {
    const Rgba black = {0, 0, 0, 255};
    const Rgba white = {255, 255, 255, 255};
    const std::wstring edgePath = folder_.File(L"edge.png");
    ASSERT_TRUE(WritePngRgba(edgePath, 2, 1, {black, white}));
    HBITMAP edge = LoadPngPicture(edgePath.c_str(), nullptr, nullptr);
    ASSERT_NE(edge, nullptr);
    Dib wide;
    // A red canvas gives away any pixel the picture fails to cover, since black, white and grey
    // have equal channels.
    MakeCanvas(wide, 8, 1, 255, 0, 0);
    Draw(wide, edge, RECT{0, 0, 8, 1});
    int greys = 0;
    for (int x = 0; x < 8; ++x) {
        const uint8_t *p = wide.Pixel(x, 0);
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "colour at " << x;
        // Adds 1 for a value clearly between black and white. Merely repeating the two source
        // pixels would give no such value.
        greys += p[0] > 20 && p[0] < 235;
        // The source goes from black on the left to white on the right, so brightness may not fall
        // along the row.
        if (x > 0) {
            EXPECT_GE(p[0], wide.Pixel(x - 1, 0)[0]) << "not monotonic at " << x;
        }
    }
    EXPECT_GE(greys, 2);
    DeleteObject(edge);

    std::vector<Rgba> checker;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            checker.push_back((x + y) % 2 == 0 ? black : white);
        }
    }
    const std::wstring checkerPath = folder_.File(L"checker.png");
    ASSERT_TRUE(WritePngRgba(checkerPath, 8, 8, checker));
    HBITMAP fine = LoadPngPicture(checkerPath.c_str(), nullptr, nullptr);
    ASSERT_NE(fine, nullptr);
    Dib small;
    MakeCanvas(small, 4, 4, 255, 0, 0);
    Draw(small, fine, RECT{0, 0, 4, 4});
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Each target pixel stands for a 2 by 2 block with two black and two white pixels, on
            // average 127.5. Picking single pixels would give 0 or 255.
            ExpectNear(small.Pixel(x, y), 128, 128, 128,
                       "reduced " + std::to_string(x) + "," + std::to_string(y));
        }
    }
    DeleteObject(fine);
}

TEST_F(PngPicture, DrawingNothingIsHarmless) {
    HBITMAP picture = LoadPngPicture(fixture_.c_str(), nullptr, nullptr);
    ASSERT_NE(picture, nullptr);
    Dib canvas;
    MakeCanvas(canvas, 4, 4, 10, 20, 30);
    // Three ways to draw nothing: no picture, a target of zero width, and one whose right and
    // bottom lie before its left and top. The canvas must keep its colour, and the last target
    // must not come out mirrored.
    Draw(canvas, nullptr, RECT{0, 0, 4, 4});
    Draw(canvas, picture, RECT{2, 2, 2, 4});
    Draw(canvas, picture, RECT{3, 3, 1, 1});
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            ExpectNear(canvas.Pixel(x, y), 10, 20, 30, "untouched");
        }
    }
    DeleteObject(picture);
}

// Carries the input to the thread and its result back. The starting thread reads the result after
// the wait has shown that the other has ended.
struct ThreadLoad {
    const wchar_t *path;
    bool multithreadedFirst;  // the thread chose the multithreaded apartment before
    bool loaded;
};

DWORD WINAPI LoadOnOwnThread(void *parameter) {
    auto *load = static_cast<ThreadLoad *>(parameter);
    if (load->multithreadedFirst) {
        // Has to come before the load, so that the loader meets a thread whose apartment is
        // already fixed.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    HBITMAP picture = LoadPngPicture(load->path, nullptr, nullptr);
    // The result goes back through the structure; the thread's exit code is not looked at.
    load->loaded = picture != nullptr;
    if (picture != nullptr) {
        DeleteObject(picture);
    }
    return 0;
}

// The program sets up no apartment: the loader makes the one it needs on any
// thread, and uses the apartment a thread already chose.
TEST_F(PngPicture, LoadsOnThreadsWithAndWithoutAnApartment) {
    for (bool multithreadedFirst : {false, true}) {
        SCOPED_TRACE(multithreadedFirst ? "multithreaded apartment first" : "no apartment");
        ThreadLoad load = {fixture_.c_str(), multithreadedFirst, false};
        HANDLE thread = CreateThread(nullptr, 0, LoadOnOwnThread, &load, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        // The limit of 30 seconds turns a load that hangs into a failed test instead of a run that
        // never ends.
        ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
        CloseHandle(thread);
        EXPECT_TRUE(load.loaded);
    }
}

}  // namespace
