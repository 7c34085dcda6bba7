// The system libraries that pages bind on first use, with the staging
// folder among the search folders as the program leaves it, and copies of
// those libraries and of their imports planted in it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/scratch_folder.h"
#include "zuduve/system_library.h"

namespace {

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.rfind(L'\\') + 1);
    return folder;
}

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

std::wstring ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return std::wstring(path, length);
}

// Runs in a process of its own: the search restriction stays for good.
// usp10.dll is an import of riched20.dll; neither is loaded by this process
// before the test, or the test could not tell.
TEST(SystemLibrary, NeitherTheLibraryNorItsImportsComeFromTheStagingFolder) {
    const wchar_t *const planted[] = {L"riched20.dll", L"usp10.dll", L"msimg32.dll"};
    for (const wchar_t *name : planted) {
        ASSERT_EQ(GetModuleHandleW(name), nullptr) << name;
    }
    TempFolder staging(L"planted-libraries");
    for (const wchar_t *name : planted) {
        ASSERT_TRUE(CopyFileW((OwnFolder() + L"guard_probe.dll").c_str(),
                              staging.File(name).c_str(), FALSE));
    }
    // As the program leaves the search: the system folder and the staging
    // folder, searched first.
    ASSERT_TRUE(
        SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS));
    DLL_DIRECTORY_COOKIE added = AddDllDirectory(staging.path().c_str());
    ASSERT_NE(added, nullptr);

    EXPECT_NE(LoadSystemLibrary(L"riched20.dll"), nullptr);
    EXPECT_NE(LoadSystemLibrary(L"msimg32.dll"), nullptr);

    const std::wstring system = SystemFolder();
    for (const wchar_t *name : planted) {
        SCOPED_TRACE(testing::Message() << name);
        EXPECT_EQ(GetModuleHandleW(staging.File(name).c_str()), nullptr);
        HMODULE loaded = GetModuleHandleW(name);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(_wcsnicmp(ModulePath(loaded).c_str(), system.c_str(), system.size()), 0)
            << ModulePath(loaded).c_str();
        EXPECT_EQ(GetProcAddress(loaded, "ProbeCallBack"), nullptr);  // an export of the copies
    }
    RemoveDllDirectory(added);
}

}  // namespace
