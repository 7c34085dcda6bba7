#include "launcher/dll_search.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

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

// Stand-ins for the Kernel32 procedures, recording how they were called.
struct Calls {
    std::vector<DWORD> setDefaultFlags;
    std::vector<std::pair<std::wstring, DWORD>> loads;
    std::vector<std::wstring> addedFolders;
    const wchar_t *missingName;  // the stand-in loader fails on this one
};
Calls calls;

BOOL WINAPI SetDefaultSucceeds(DWORD flags) {
    calls.setDefaultFlags.push_back(flags);
    return TRUE;
}

BOOL WINAPI SetDefaultFails(DWORD flags) {
    calls.setDefaultFlags.push_back(flags);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

HMODULE WINAPI RecordLoad(const wchar_t *path, HANDLE, DWORD flags) {
    calls.loads.emplace_back(path, flags);
    std::wstring name(path);
    name = name.substr(name.rfind(L'\\') + 1);
    if (calls.missingName && name == calls.missingName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return GetModuleHandleW(nullptr);  // any handle: the result is not used
}

void *WINAPI RecordAddedFolder(const wchar_t *folder) {
    calls.addedFolders.push_back(folder);
    return reinterpret_cast<void *>(1);
}

// Puts a table of stand-ins in place of the process's for one scope.
struct SubstituteKernelLibrary {
    explicit SubstituteKernelLibrary(const KernelLibraryProcedures &standIns)
        : saved(kernelLibrary) {
        kernelLibrary = standIns;
    }
    ~SubstituteKernelLibrary() { kernelLibrary = saved; }
    KernelLibraryProcedures saved;
};

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    EXPECT_GT(length, 0u);
    EXPECT_LT(length, static_cast<UINT>(MAX_PATH));
    return folder;
}

TEST(DllSearch, WithoutAWorkingRestrictionTheListIsPreloadedFromTheSystemFolder) {
    const wchar_t *const preloadList[] = {L"version.dll",   L"uxtheme.dll",  L"winmm.dll",
                                          L"winmmbase.dll", L"setupapi.dll", L"RICHED20.DLL",
                                          L"msimg32.dll"};
    struct Case {
        const char *name;
        SetDefaultDllDirectoriesProc setDefault;
        const wchar_t *missingName;
        bool expectPreload;
    };
    const Case cases[] = {
        {"export missing", nullptr, nullptr, true},
        {"export fails", SetDefaultFails, nullptr, true},
        {"a library missing from the system folder", nullptr, L"winmm.dll", true},
        {"export succeeds", SetDefaultSucceeds, nullptr, false},
    };
    std::wstring systemFolder = SystemFolder();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls = Calls();
        calls.missingName = c.missingName;
        SubstituteKernelLibrary substitute({c.setDefault, RecordAddedFolder, RecordLoad});

        RestrictDllSearch();

        if (c.setDefault) {
            ASSERT_EQ(calls.setDefaultFlags.size(), 1u);
            // LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS
            EXPECT_EQ(calls.setDefaultFlags[0], 0xC00u);
        }
        EXPECT_TRUE(calls.addedFolders.empty());
        if (!c.expectPreload) {
            EXPECT_TRUE(calls.loads.empty());
            continue;
        }
        // Every name by full path, in order, the one after a failed load too.
        ASSERT_EQ(calls.loads.size(), 7u);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(calls.loads[i].first, systemFolder + L"\\" + preloadList[i]) << i;
            EXPECT_EQ(calls.loads[i].second, static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH));
        }
    }
}

TEST(DllSearch, TheStagingFolderIsAddedOnlyWhereTheExportExists) {
    const wchar_t staging[] = L"C:\\temp\\qk0000002A\\";
    calls = Calls();
    {
        SubstituteKernelLibrary substitute({nullptr, nullptr, RecordLoad});
        AddStagingDllDirectory(staging);
    }
    {
        SubstituteKernelLibrary substitute({nullptr, RecordAddedFolder, RecordLoad});
        AddStagingDllDirectory(staging);
    }
    ASSERT_EQ(calls.addedFolders.size(), 1u);
    EXPECT_EQ(calls.addedFolders[0], staging);
    // Both times the system's copy of the drawing library comes first, by
    // full path; RichEdit is left to the first page that needs it.
    const std::wstring systemFolder = SystemFolder();
    ASSERT_EQ(calls.loads.size(), 2u);
    for (const auto &load : calls.loads) {
        EXPECT_EQ(load.first, systemFolder + L"\\msimg32.dll");
    }
}

}  // namespace
