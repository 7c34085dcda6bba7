#include "zuduve/page_pictures.h"

#include "render_test_support.h"
#include "zuduve/png_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<Rgba> Pixels(int width, int height) {
    std::vector<Rgba> pixels;
    for (int k = 0; k < width * height; ++k) {
        pixels.push_back({static_cast<uint8_t>(k * 40), static_cast<uint8_t>(255 - k * 20),
                          static_cast<uint8_t>(k * 7), static_cast<uint8_t>(k % 2 ? 128 : 255)});
    }
    return pixels;
}

std::string Bits(HBITMAP bitmap) {
    DIBSECTION section{};
    if (GetObjectW(bitmap, sizeof section, &section) != sizeof section) {
        return std::string();
    }
    return std::string(static_cast<const char *>(section.dsBm.bmBits),
                       static_cast<size_t>(section.dsBm.bmWidthBytes) * section.dsBm.bmHeight);
}

class PagePicturesTest : public testing::Test {
  protected:
    void SetUp() override {
        wide_ = folder_.File(L"wide.png");
        tall_ = folder_.File(L"tall.png");
        damaged_ = folder_.File(L"damaged.png");
        ASSERT_TRUE(WritePngRgba(wide_, 5, 2, Pixels(5, 2)));
        ASSERT_TRUE(WritePngRgba(tall_, 2, 3, Pixels(2, 3)));
        ASSERT_TRUE(WriteFileBytes(damaged_, "\x89PNG\r\n\x1a\n not a picture"));
    }
    TempFolder folder_;
    std::wstring wide_, tall_, damaged_;
};

// Each control gets its own picture back, whatever else the page holds:
// controls without a picture, files that fail, a picture taken twice.
TEST_F(PagePicturesTest, EachControlGetsItsOwnPicture) {
    const std::wstring missing = folder_.File(L"missing.png");
    struct Case {
        const char *name;
        std::wstring path;
        int width, height;
    };
    const std::vector<Case> cases = {
        {"no picture", L"", 0, 0}, {"wide", wide_, 5, 2},       {"missing", missing, 0, 0},
        {"tall", tall_, 2, 3},     {"damaged", damaged_, 0, 0}, {"wide again", wide_, 5, 2},
    };
    std::vector<std::wstring> paths;
    for (const Case &c : cases) {
        paths.push_back(c.path);
    }
    PagePictures pictures(paths);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        int width = 7;
        int height = 7;
        HBITMAP bitmap = pictures.Take(i, &width, &height);
        EXPECT_EQ(bitmap != nullptr, c.width != 0) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
        if (bitmap != nullptr) {
            // Decoded on the worker exactly as on the page's own thread.
            HBITMAP here = LoadPngPicture(c.path.c_str(), nullptr, nullptr);
            ASSERT_NE(here, nullptr) << c.name;
            EXPECT_EQ(Bits(bitmap), Bits(here)) << c.name;
            DeleteObject(here);
            DeleteObject(bitmap);
        }
        // The caller owns what it took: a second take gives nothing.
        width = 7;
        EXPECT_EQ(pictures.Take(i, &width, &height), nullptr) << c.name;
        EXPECT_EQ(width, 0) << c.name;
    }
    int width = 7;
    int height = 7;
    EXPECT_EQ(pictures.Take(cases.size(), &width, &height), nullptr);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

// A page that is never built (its window fails) leaves the worker to end
// and the pictures to be freed; a page without pictures starts no worker.
TEST_F(PagePicturesTest, UntakenAndEmptyPagesEndCleanly) {
    for (int round = 0; round < 3; ++round) {
        PagePictures untaken({wide_, tall_, L""});
    }
    PagePictures none({L"", L""});
    int width = 7;
    int height = 7;
    EXPECT_EQ(none.Take(0, &width, &height), nullptr);
    EXPECT_EQ(width, 0);
    PagePictures empty({});
    EXPECT_EQ(empty.Take(0, &width, &height), nullptr);
}

}  // namespace
