// The test stub's resources as Windows reads them: the string table, the
// icon group, the version block and the manifest.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// Set by main from the command line before the tests run.
std::wstring stubPath;

// Loaded as a data file, so no code of the stub runs and its resources can be read whatever its
// architecture. The static is set at the first call, after main has stored the path, and a failed
// load stays null for later tests.
HMODULE Stub() {
    static HMODULE stub = LoadLibraryExW(stubPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return stub;
}

TEST(StubResources, StringTableHoldsTheTitleAndTheFailureTexts) {
    ASSERT_NE(Stub(), nullptr);
    struct Case {
        UINT id;
        const wchar_t *text;
    };
    // String resources are stored in blocks of 16, in block id / 16 + 1, so ids 0 to 4 all lie in
    // block 1, the one looked up by language below.
    const Case cases[] = {
        {0, L"Test Package"},
        {1, L"Fatal Error"},
        {2, L"Cannot create temporary folder: the program will exit."},
        {3, L"Cannot create temporary runtime: the program will exit."},
        {4,
         L"This program has got corrupted internal data: it will exit. Please obtain a new copy."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        wchar_t text[260] = L"";
        EXPECT_GT(LoadStringW(reinterpret_cast<HINSTANCE>(Stub()), c.id, text, 260), 0);
        EXPECT_STREQ(text, c.text);
    }
    // One block of US English strings.
    EXPECT_NE(FindResourceExW(Stub(), RT_STRING, MAKEINTRESOURCEW(1),
                              MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
              nullptr);
}

TEST(StubResources, IconGroupIsNamedMainIcon) {
    ASSERT_NE(Stub(), nullptr);
    EXPECT_NE(FindResourceW(Stub(), L"MAINICON", RT_GROUP_ICON), nullptr);
    // The group only lists images; loading one shows that the icon data it refers to is there too.
    EXPECT_NE(LoadImageW(reinterpret_cast<HINSTANCE>(Stub()), L"MAINICON", IMAGE_ICON, 32, 32, 0),
              nullptr);
}

TEST(StubResources, VersionBlockNamesProductAndMaker) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(stubPath.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(stubPath.c_str(), 0, size, &block[0]));
    struct Case {
        const wchar_t *key;
        const wchar_t *value;
    };
    const Case cases[] = {
        {L"\\StringFileInfo\\040904B0\\ProductName", L"Test Package"},
        {L"\\StringFileInfo\\040904B0\\CompanyName", L"Package Test Makers"},
        {L"\\StringFileInfo\\040904B0\\FileDescription", L"Test Package"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key);
        // VerQueryValueW hands back a pointer into block, so nothing is freed here and block must
        // outlive it.
        wchar_t *value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(&block[0], c.key, reinterpret_cast<void **>(&value), &length));
        EXPECT_STREQ(value, c.value);
    }
}

TEST(StubResources, ManifestAsksForCommonControls6AndNoElevation) {
    ASSERT_NE(Stub(), nullptr);
    // Type 24 is RT_MANIFEST, and id 1 is where Windows looks for the manifest of a program.
    HRSRC found = FindResourceW(Stub(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const char *data = static_cast<const char *>(LockResource(LoadResource(Stub(), found)));
    // Resource data need not end in a null, so the length is taken from the resource.
    std::string manifest(data, SizeofResource(Stub(), found));
    // Each part is matched as exact text, including attribute order and spacing. Literals without
    // a comma between them join into one part, which also fixes the order of neighbouring
    // elements.
    const char *const parts[] = {
        "<description>Package</description>",
        "type=\"win32\" name=\"Package.TestPackage\" version=\"1.0.0.0\" "
        "processorArchitecture=\"x86\"",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
        "processorArchitecture=\"x86\" "
        "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"",
        // The documented spelling: Windows refuses a manifest it cannot validate.
        "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security>"
        "<requestedPrivileges>"
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
        ">true</dpiAware>",
        "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"
        "<supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>"
        "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"
        "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
        "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"><application>",
        "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>"
        "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true",
        // A file of the assembly itself, in its namespace: not inside another element.
        "</dependency><file name=\"version.dll\" loadFrom=\"%SystemRoot%\\system32\\\"/>"
        "<trustInfo",
    };
    for (const char *part : parts) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
    // The search is case-sensitive and rejects the capitalised spelling of the level.
    EXPECT_EQ(manifest.find("AsInvoker"), std::string::npos);
    // If the compatibility element were missing, the inner search would return npos and this check
    // would pass; the loop above reports that case.
    EXPECT_EQ(manifest.find("<file", manifest.find("<compatibility")), std::string::npos);
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has removed its own options from argv, so the last argument left is taken as
    // the stub's path.
    if (argc < 2) {
        return 2;
    }
    std::string path = argv[argc - 1];
    // Widens each char by itself, so the path has to be plain ASCII.
    stubPath.assign(path.begin(), path.end());
    return RUN_ALL_TESTS();
}
