// A package built from a description, read back through Windows' own API:
// the title in the string table, the icon group at each size, every
// version string, the manifest kept, the checksum, the relocations after
// the rebuilt resource section; then the package run with its title on
// the pages and its default folder on the folder page.
//   branding_tests FIXTURES [gtest options]
// FIXTURES comes from make_description_fixtures.py.
#include <windows.h>
#include <imagehlp.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ui_driver.h"

namespace {
namespace fs = std::filesystem;

// Set by wmain from the first argument before the tests run; the tests build their file names from
// it.
std::wstring g_fixtures;

const wchar_t kTitle[] = L"Acme Firmware Tool";

std::wstring Branded() {
    return g_fixtures + L"\\branded.exe";
}

std::vector<uint8_t> FileBytes(const std::wstring &path) {
    std::ifstream file(fs::path(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

// Opens an executable for its resources alone: loaded as a data file, it runs no code and loads no
// imports. The handle suits resource functions such as FindResourceW and LoadStringW and must not
// be used as a pointer to the image. Pointers from LockResource stay valid only while the object
// lives, since the destructor unloads the module. A failed load leaves get() null, so the tests
// assert it before use.
class ResourceModule {
  public:
    explicit ResourceModule(const std::wstring &path)
        : module_(LoadLibraryExW(path.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~ResourceModule() {
        if (module_) {
            FreeLibrary(module_);
        }
    }
    HMODULE get() const { return module_; }

  private:
    HMODULE module_;
};

std::wstring StringOf(HMODULE module, UINT id) {
    // The buffer starts zeroed, so a missing string comes back empty. At most 511 characters and
    // the terminator fit.
    wchar_t text[512] = {};
    LoadStringW(module, id, text, 512);
    return text;
}

TEST(Branding, TitleReplacesStringZeroAndTheOtherStringsStay) {
    ResourceModule branded(Branded());
    ResourceModule generic(g_fixtures + L"\\generic.exe");
    ASSERT_TRUE(branded.get() && generic.get());
    EXPECT_EQ(StringOf(branded.get(), 0), kTitle);
    EXPECT_EQ(StringOf(generic.get(), 0), L"Setup");
    // The generic package is the reference for the strings that branding must leave alone. Without
    // the check for non-empty text, two missing strings would compare equal and pass.
    for (UINT id = 1; id <= 4; ++id) {
        EXPECT_EQ(StringOf(branded.get(), id), StringOf(generic.get(), id)) << id;
        EXPECT_FALSE(StringOf(branded.get(), id).empty()) << id;
    }
    EXPECT_NE(FindResourceW(branded.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr)
        << "the manifest is kept";
}

TEST(Branding, IconGroupLoadsAtEachSize) {
    ResourceModule branded(Branded());
    ASSERT_TRUE(branded.get());
    HRSRC group = FindResourceW(branded.get(), L"MAINICON", MAKEINTRESOURCEW(14));
    ASSERT_NE(group, nullptr);
    BYTE *directory = static_cast<BYTE *>(LockResource(LoadResource(branded.get(), group)));
    ASSERT_NE(directory, nullptr);
    // The group header is three 16-bit words (reserved, type, count), so the number of images
    // stands at byte 4.
    EXPECT_EQ(*reinterpret_cast<WORD *>(directory + 4), 4u) << "four images in the group";
    for (int size : {16, 32, 48, 256}) {
        SCOPED_TRACE(size);
        // Picks the group's best entry for the size and gives its resource ID, or 0 when there is
        // none. The group holds only descriptions and IDs; the pixels are a separate resource,
        // fetched by that ID.
        const int id = LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
        ASSERT_GT(id, 0);
        HRSRC image = FindResourceW(branded.get(), MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
        ASSERT_NE(image, nullptr);
        BYTE *bits = static_cast<BYTE *>(LockResource(LoadResource(branded.get(), image)));
        HICON icon = CreateIconFromResourceEx(bits, SizeofResource(branded.get(), image), TRUE,
                                              0x00030000, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr);
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap = {};
        // GetIconInfo hands over copies of the icon's bitmaps, which the caller must delete. A
        // monochrome icon has no colour bitmap, so then the mask is measured and the colour
        // deletion is skipped.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        if (info.hbmColor) {
            DeleteObject(info.hbmColor);
        }
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
        HANDLE loaded = LoadImageW(branded.get(), L"MAINICON", IMAGE_ICON, size, size, 0);
        EXPECT_NE(loaded, nullptr);
        if (loaded) {
            DestroyIcon(static_cast<HICON>(loaded));
        }
    }
}

TEST(Branding, VersionBlockGivesEveryString) {
    DWORD ignored = 0;
    // The pointers that VerQueryValueW returns below point into the block sized here, so the block
    // must stay alive and unchanged to the end of the test.
    const DWORD size = GetFileVersionInfoSizeW(Branded().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(Branded().c_str(), 0, size, block.data()));
    const struct {
        const wchar_t *name;
        const wchar_t *value;
    } strings[] = {
        {L"CompanyName", L"Acme Devices"},
        {L"FileDescription", L"Acme Firmware Extraction Tool"},
        {L"FileVersion", L"2024.3.1.7"},
        {L"InternalName", L"AcmeSetup"},
        {L"LegalCopyright", L"(c) 2024 Acme Devices"},
        {L"OriginalFilename", L"AcmeSetup.exe"},
        {L"ProductName", L"Acme Firmware"},
        {L"ProductVersion", L"2024.3"},
    };
    for (const auto &s : strings) {
        // The string table is named by language and code page in hexadecimal: 0409 is the language
        // and 04B0 is 1200, the same pair that the Translation entry must hold at the end of this
        // test.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.name;
        wchar_t *value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(
            VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void **>(&value), &length))
            << s.name;
        EXPECT_EQ(std::wstring(value), s.value) << s.name;
    }
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    // The fixed block packs four 16-bit numbers into two 32-bit words. File version 2024.3.1.7
    // becomes 0x07E80003 (2024 and 3) and 0x00010007 (1 and 7). Product version 2024.3 has no
    // third or fourth part, so its second word is zero.
    EXPECT_EQ(fixed->dwFileVersionMS, (2024u << 16) | 3u);
    EXPECT_EQ(fixed->dwFileVersionLS, (1u << 16) | 7u);
    EXPECT_EQ(fixed->dwProductVersionMS, (2024u << 16) | 3u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    struct Translation {
        WORD language;
        WORD codePage;
    } *translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void **>(&translation), &length));
    EXPECT_EQ(translation->language, 0x409);
    EXPECT_EQ(translation->codePage, 1200);
}

TEST(Branding, ChecksumVerifies) {
    DWORD header = 0;
    DWORD computed = 0;
    ASSERT_EQ(MapFileAndCheckSumW(Branded().c_str(), &header, &computed), CHECKSUM_SUCCESS);
    // The header value is the one stored in the file, the computed value the one worked out from
    // its bytes. An executable may carry a zero there, meaning that no checksum was set, so a
    // value is asked for as well as a match.
    EXPECT_NE(header, 0u);
    EXPECT_EQ(header, computed);
}

// Loaded where its own image base is taken (by this program), the image is
// relocated: every relocated word must read its file value moved by the
// load delta, which holds only when the relocations moved with their
// section. Wine relocates an executable loaded as a library only when it
// is marked as a DLL, so a copy marked so is loaded (its entry never runs).
void ExpectRelocatedImage(const std::wstring &path) {
    std::vector<uint8_t> file = FileBytes(path);
    ASSERT_GT(file.size(), 0x400u);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(file.data());
    // The headers are read from the file's bytes and not from the loaded image: the loader may
    // store the new base in the image's own header, and the delta worked out from that would be
    // zero.
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(file.data() + dos->e_lfanew);
    EXPECT_TRUE(nt->OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
    const IMAGE_DATA_DIRECTORY relocations =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    ASSERT_GT(relocations.Size, 0u);

    const std::wstring copy = path + L".as-library.dll";
    {
        // Only this copy gets the DLL mark; the vector named file keeps the original bytes for the
        // comparison below. The inner scope closes the stream, so the copy is complete on disk
        // before it is loaded.
        std::vector<uint8_t> marked = file;
        reinterpret_cast<IMAGE_NT_HEADERS32 *>(marked.data() + dos->e_lfanew)
            ->FileHeader.Characteristics |= IMAGE_FILE_DLL;
        std::ofstream out(fs::path(copy), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(marked.data()),
                  static_cast<std::streamsize>(marked.size()));
    }
    HMODULE loaded = LoadLibraryExW(copy.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(loaded, nullptr) << GetLastError();
    const uintptr_t base = reinterpret_cast<uintptr_t>(loaded);
    // Unsigned arithmetic covers a lower load address too: loaded at 0x00350000 with an image base
    // of 0x00400000, the delta is 0xFFF50000, and adding it wraps round to the lower address.
    const uint32_t delta = static_cast<uint32_t>(base - nt->OptionalHeader.ImageBase);
    ASSERT_NE(delta, 0u) << "loaded at its own base: nothing was relocated";
    const auto *sections = IMAGE_FIRST_SECTION(nt);
    // Turns an address in the image into a position in the file. With a section at address 0x3000
    // whose data starts at file position 0x1400, address 0x3010 gives 0x1410. An address without
    // bytes in the file gives -1, and the loop below skips it.
    auto fileOffset = [&](uint32_t rva) -> int64_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER &s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData) {
                return int64_t{s.PointerToRawData} + (rva - s.VirtualAddress);
            }
        }
        return -1;
    };
    const BYTE *image = reinterpret_cast<const BYTE *>(loaded);
    size_t checked = 0;
    for (uint32_t at = 0; at + 8 <= relocations.Size;) {
        const auto *block = reinterpret_cast<const IMAGE_BASE_RELOCATION *>(
            image + relocations.VirtualAddress + at);
        // A size below 8 would make the entry count wrap round, and a size of zero would hold the
        // loop at the same block for ever.
        ASSERT_GE(block->SizeOfBlock, 8u);
        const WORD *entries = reinterpret_cast<const WORD *>(block + 1);
        // The top four bits of an entry are its type, the low twelve an offset in the block's
        // page: 0x3A10 in a block for 0x5000 is a HIGHLOW entry for address 0x5A10. Other types,
        // such as the padding entry that rounds a block up, are passed over.
        for (uint32_t i = 0; i < (block->SizeOfBlock - 8) / 2; ++i) {
            if ((entries[i] >> 12) != IMAGE_REL_BASED_HIGHLOW) {
                continue;
            }
            const uint32_t rva = block->VirtualAddress + (entries[i] & 0xFFF);
            const int64_t offset = fileOffset(rva);
            if (offset < 0) {
                continue;
            }
            uint32_t inFile = 0;
            uint32_t inMemory = 0;
            memcpy(&inFile, file.data() + offset, 4);
            memcpy(&inMemory, image + rva, 4);
            EXPECT_EQ(inMemory, inFile + delta) << "at RVA " << rva;
            ++checked;
        }
        at += block->SizeOfBlock;
    }
    // A table whose entries were all skipped would fail no comparison, so a minimum number of
    // checked words is required.
    EXPECT_GT(checked, 100u);
    // Unloaded before the removal, because Windows does not delete a file that is still mapped as
    // an image.
    FreeLibrary(loaded);
    fs::remove(fs::path(copy));
}

TEST(Branding, RelocatedImageLoadsWithItsMovedRelocations) {
    for (const std::wstring &path : {g_fixtures + L"\\generic.exe", Branded()}) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        ExpectRelocatedImage(path);
    }
}

std::wstring DocumentsFolder() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path))) {
        folder = path;
    }
    // The buffer must be released whether or not the call succeeded, and CoTaskMemFree accepts a
    // null pointer. On failure the function returns an empty string.
    CoTaskMemFree(path);
    return folder;
}

TEST(BrandedPackage, PagesShowTheTitleTheTextsAndTheDefaultFolder) {
    UiScript script;
    script.Step().WaitText(L"Welcome to Acme Firmware Tool").Timeout(60000).Click(1);
    script.Step().WaitText(L"Readme Information").Click(1);
    script.Step().WaitText(L"Destination Folder for Files").Click(2);
    UiRunOptions options;
    options.timeoutMs = 90000;
    const UiRunResult run = RunScripted(Branded(), {}, script, options);
    ASSERT_TRUE(run.Ok()) << run.Summary();
    EXPECT_EQ(run.exitCode, 2u) << "cancelled on the folder page";
    ASSERT_GE(run.windows.size(), 3u);
    for (const UiWindowRecord &window : run.windows) {
        if (window.stepIndex >= 0) {
            EXPECT_EQ(window.caption, kTitle);
        }
    }
    const UiWindowRecord &welcome = run.windows[0];
    ASSERT_NE(welcome.Control(1), nullptr);
    EXPECT_EQ(welcome.Control(1)->text, L"&Onward >") << "the description's text for Next";
    const UiWindowRecord *folderPage = nullptr;
    for (const UiWindowRecord &window : run.windows) {
        if (window.stepIndex == 2) {
            folderPage = &window;
        }
    }
    ASSERT_NE(folderPage, nullptr);
    ASSERT_NE(folderPage->Control(20), nullptr);
    EXPECT_EQ(folderPage->Control(20)->text, DocumentsFolder() + L"\\Acme Firmware");
    EXPECT_NE(folderPage->AllTexts().find(L"Acme Firmware Extraction Tool"), std::wstring::npos)
        << "the wizard's label is the version block's description";
}

TEST(BrandedPackage, BoxesCarryTheTitle) {
    const std::wstring target = g_fixtures + L"\\filled";
    fs::remove_all(fs::path(target));
    fs::create_directories(fs::path(target) / L"controller");
    // A file already standing under the name of a payload file makes the package ask before
    // replacing it, and stopping at that question leads to the abort box.
    std::ofstream(fs::path(target) / L"controller" / L"a.bin") << "old";
    constexpr int kStop = 0;
    UiScript script;
    script.Step().WaitText(L"Welcome to Acme Firmware Tool").Timeout(60000).Click(1);
    script.Step().WaitText(L"Readme Information").Click(1);
    script.Step().WaitText(L"Destination Folder for Files").SetText(20, target).Click(1);
    script.Step().WaitCaption(L"Confirm File Replace").Click(kStop);
    script.Step().WaitText(L"Do you really want to abort").Click(IDYES);
    script.ExpectNoMoreWindows();
    UiRunOptions options;
    options.timeoutMs = 90000;
    const UiRunResult run = RunScripted(Branded(), {}, script, options);
    ASSERT_TRUE(run.Ok()) << run.Summary();
    EXPECT_EQ(run.exitCode, 2u);
    const UiWindowRecord *question = nullptr;
    for (const UiWindowRecord &window : run.windows) {
        // Steps count from 0: welcome, read-me, folder, replace question, abort question. The
        // abort box is therefore step 4; a step inserted before it changes this number.
        if (window.stepIndex == 4) {
            question = &window;
        }
    }
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->caption, kTitle);
    fs::remove_all(fs::path(target));
}

// The description says unattended_overwrite = "skip"; /O= still wins.
TEST(BrandedPackage, UnattendedRunsAnswerAsTheDescriptionSays) {
    const struct {
        const wchar_t *option;
        const char *expected;
    } cases[] = {
        {nullptr, "old"},
        {L"/O=overwrite", nullptr},
    };
    for (const auto &c : cases) {
        // Each case starts from a new folder with its own marker file, since the case before may
        // have replaced it. The file under sensor shows that skipping one file does not end the
        // run.
        const std::wstring target = g_fixtures + L"\\kept";
        fs::remove_all(fs::path(target));
        fs::create_directories(fs::path(target) / L"controller");
        std::ofstream(fs::path(target) / L"controller" / L"a.bin") << "old";
        std::vector<std::wstring> args = {L"/S"};
        if (c.option) {
            args.push_back(c.option);
        }
        args.push_back(L"/D=" + target);
        UiScript script;
        script.ExpectNoMoreWindows();
        UiRunOptions options;
        options.timeoutMs = 90000;
        const UiRunResult run = RunScripted(Branded(), args, script, options);
        ASSERT_TRUE(run.Ok()) << run.Summary();
        EXPECT_EQ(run.exitCode, 0u);
        std::ifstream file(fs::path(target) / L"controller" / L"a.bin", std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        if (c.expected) {
            EXPECT_EQ(content, c.expected);
        } else {
            EXPECT_EQ(content.size(), 5000u) << "replaced by the package's file";
        }
        // Closed by hand because the open file would keep remove_all from deleting the folder.
        file.close();
        EXPECT_TRUE(fs::exists(fs::path(target) / L"sensor" / L"c.bin"));
        fs::remove_all(fs::path(target));
    }
}

TEST(BrandedPackage, DestinationOnTheCommandLineStillWins) {
    const std::wstring target = g_fixtures + L"\\unattended";
    fs::remove_all(fs::path(target));
    UiScript script;
    script.ExpectNoMoreWindows();
    UiRunOptions options;
    options.timeoutMs = 90000;
    const UiRunResult run = RunScripted(Branded(), {L"/S", L"/D=" + target}, script, options);
    ASSERT_TRUE(run.Ok()) << run.Summary();
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(fs::exists(fs::path(target) / L"controller" / L"a.bin"));
    EXPECT_TRUE(fs::exists(fs::path(target) / L"sensor" / L"c.bin"));
    EXPECT_FALSE(fs::exists(fs::path(target) / L"drop.tmp")) << "the description's file rule";
    EXPECT_FALSE(fs::exists(fs::path(target) / L"old.bak")) << "excluded from the payload";
    fs::remove_all(fs::path(target));
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    // InitGoogleTest comes first because it takes its own options out of argv and lowers argc,
    // which leaves the fixture folder in argv[1]. Exit code 2 marks a wrong call, as opposed to
    // the 1 that failed tests give.
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: branding_tests FIXTURES [gtest options]\n");
        return 2;
    }
    g_fixtures = argv[1];
    return RUN_ALL_TESTS();
}
