// An image above 4 GiB, made by large_image.py, through the extraction:
// 64-bit sizes throughout and writes in pieces. Skipped with the script's
// reason where the disk has no room for it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "double_client.h"
#include "extract/extract_archive.h"
#include "extract/overwrite.h"
#include "runtime/runtime_library.h"
#include "tests/support/file_bytes.h"
#include "tests/support/payload_fixtures.h"
#include "wizard/wizard_pages.h"

namespace {

const uint32_t kPayloadOffset = 18;

std::wstring ImageDir() {
    wchar_t dir[MAX_PATH] = L"";
    GetEnvironmentVariableW(L"LARGE_IMAGE_DIR", dir, MAX_PATH);
    return std::wstring(dir) + L"\\";
}

TEST(LargeImage, ExtractsAboveFourGiB) {
    const std::wstring dir = ImageDir();
    if (FileExists(dir + L"image.skip")) {
        GTEST_SKIP() << "no room for the image: " << BytesOrMissing(dir + L"image.skip");
    }
    const uint64_t size = std::stoull(BytesOrMissing(dir + L"image.size"));
    ASSERT_GT(size, uint64_t{9} << 29);
    std::wstring destination = ScratchFolder(L"large-out");
    StartRuntimeDouble(L"");
    overwriteMode = kModeAsk;
    std::wstring target = destination.substr(0, destination.size() - 1);
    const int result = ExtractArchive((dir + L"image.pkg").c_str(), target.c_str(), &kPayloadOffset,
                                      true, ProgressPageProc, DecideOverwrite);
    const std::wstring image = destination + L"emmc-recovery.img";
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    const bool found = GetFileAttributesExW(image.c_str(), GetFileExInfoStandard, &data) != 0;
    DeleteFileW(image.c_str());
    // The entry's CRC, checked on the way, covers the bytes.
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow, size);
}

}  // namespace
