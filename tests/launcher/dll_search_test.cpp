#include "launcher/dll_search.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.rfind(L'\\') + 1);
    return folder;
}

// Runs first and once: the hardening holds for the rest of the process.
TEST(DllSearch, BareNamesComeOnlyFromTheSystemAndAddedFolders) {
    // guard_probe.dll lies beside this program; a copy under another name
    // lies in a folder that stands in for the staging folder.
    std::wstring staging = OwnFolder() + L"dll-search-staging\\";
    CreateDirectoryW(staging.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW((OwnFolder() + L"guard_probe.dll").c_str(),
                          (staging + L"staged_probe.dll").c_str(), FALSE));

    const wchar_t *const preloadList[] = {L"version.dll", L"uxtheme.dll",  L"winmm.dll",
                                          L"msimg32.dll", L"setupapi.dll", L"riched20.dll"};
    bool loadedBefore[6];
    for (int i = 0; i < 6; ++i) {
        loadedBefore[i] = GetModuleHandleW(preloadList[i]) != nullptr;
    }

    HardenDllSearch();

    // Where SetDefaultDllDirectories works, nothing is preloaded.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(testing::Message() << preloadList[i]);
        EXPECT_EQ(GetModuleHandleW(preloadList[i]) != nullptr, loadedBefore[i]);
    }
    // The program's own folder is no longer searched: a planted library
    // beside the package is not picked up by name.
    HMODULE planted = LoadLibraryW(L"guard_probe.dll");
    EXPECT_EQ(planted, nullptr);
    EXPECT_EQ(LoadLibraryW(L"staged_probe.dll"), nullptr);

    AddStagingDllDirectory(staging.c_str());
    HMODULE staged = LoadLibraryW(L"staged_probe.dll");
    EXPECT_NE(staged, nullptr);
    // System libraries are still found by name.
    EXPECT_NE(LoadLibraryW(L"msimg32.dll"), nullptr);

    if (staged) {
        FreeLibrary(staged);
    }
    DeleteFileW((staging + L"staged_probe.dll").c_str());
    RemoveDirectoryW(staging.c_str());
}

}  // namespace
