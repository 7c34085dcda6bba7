// The staging folder's protection read back from the folder itself, with
// the token's elevation faked; a library planted in it; and the removal of
// staging folders whose run is gone.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "base/fs_helpers.h"
#include "base/launcher_state.h"
#include "launcher/dll_search.h"
#include "launcher/package_handle.h"
#include "launcher/run_package.h"
#include "launcher/stale_staging.h"
#include "launcher/staging_security.h"
#include "launcher/startup_failure.h"
#include "tests/support/fixture_path.h"
#include "tests/support/scratch_folder.h"

namespace {

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.rfind(L'\\') + 1);
    return folder;
}

void MakeFile(const std::wstring &path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(file);
}

std::wstring UserSid() {
    HANDLE token;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    alignas(8) BYTE buffer[256];
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    wchar_t *text = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &text);
    std::wstring sid = text ? text : L"";
    LocalFree(text);
    return sid;
}

std::wstring DaclText(const std::wstring &path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return L"(unreadable)";
    }
    wchar_t *text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);
    std::wstring result = text ? text : L"(none)";
    LocalFree(text);
    LocalFree(descriptor);
    return result;
}

bool fakeElevated;
bool FakeElevation() {
    return fakeElevated;
}

// CreateStagingFolder under `temp`; the staging path it leaves, or "".
std::wstring CreateUnder(const std::wstring &temp) {
    wcscpy(launcherState.stagingPath, temp.c_str());
    launcherState.stagingLength = static_cast<int>(temp.size());
    launcherState.stagingFolder = INVALID_HANDLE_VALUE;
    if (CreateStagingFolder() != kStartupOk) {
        return L"";
    }
    return launcherState.stagingPath;
}

void ReleaseStagingFolder() {
    CloseHandle(launcherState.stagingFolder);
    launcherState.stagingFolder = INVALID_HANDLE_VALUE;
}

std::wstring DescriptorText(PSECURITY_DESCRIPTOR descriptor) {
    wchar_t *text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);
    std::wstring result = text ? text : L"(none)";
    LocalFree(text);
    return result;
}

bool RunningUnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(StagingSecurity, DescriptorReadsBackAndTheFolderIsHeld) {
    const std::wstring system = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    const std::wstring user = L"(A;OICI;FA;;;" + UserSid() + L")";
    const struct {
        bool elevated;
        std::wstring given;
    } cases[] = {
        {true, system},
        {false, system + user},
    };
    const std::wstring temp = MakeScratchFolder(L"staging-security");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.elevated ? "elevated" : "not elevated");
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(BuildStagingDescriptor(c.elevated, &descriptor));
        EXPECT_EQ(DescriptorText(descriptor), c.given);
        LocalFree(descriptor);

        fakeElevated = c.elevated;
        stagingElevationProbe = FakeElevation;
        const std::wstring folder = CreateUnder(temp);
        stagingElevationProbe = IsTokenElevated;
        ASSERT_FALSE(folder.empty());
        // Wine keeps no descriptor of its own for a file: it shows the one its
        // host permission bits stand for, where the owner is the user. There
        // the check is that nobody else may read, as they may in the
        // temporary folder.
        const std::wstring expected = RunningUnderWine() ? L"D:(A;OICI;FA;;;SY)" + user : c.given;
        EXPECT_EQ(DaclText(folder), expected);
        // Held: nobody renames the folder away while the run uses it.
        EXPECT_FALSE(MoveFileW(folder.c_str(), (temp + L"moved").c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        ReleaseStagingFolder();
        EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
    }
}

TEST(StagingSecurity, OnlyAPlainFolderIsHeld) {
    const std::wstring temp = MakeScratchFolder(L"staging-held");
    CreateDirectoryW((temp + L"plain").c_str(), nullptr);
    MakeFile(temp + L"file");
    const struct {
        std::wstring path;
        bool held;
    } cases[] = {
        {temp + L"plain", true},
        {temp + L"file", false},
        {temp + L"missing", false},
        // A link to a folder, made on the host side by the fixture.
        {fixtureFolder + L"\\link-tree\\temp-with-link\\qk22222222", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.path.c_str());
        HANDLE folder = HoldCreatedFolder(c.path.c_str());
        EXPECT_EQ(folder != INVALID_HANDLE_VALUE, c.held);
        if (folder != INVALID_HANDLE_VALUE) {
            CloseHandle(folder);
        }
    }
}

// The runtime library draws its pictures with MSIMG32.DLL; a copy of that
// name dropped into the staging folder after its creation is never loaded.
TEST(StagingSecurity, APlantedLibraryIsNeverLoaded) {
    HardenDllSearch();
    const std::wstring folder = CreateUnder(MakeScratchFolder(L"staging-planted"));
    ASSERT_FALSE(folder.empty());
    const std::wstring planted = folder + L"\\msimg32.dll";
    ASSERT_TRUE(CopyFileW((OwnFolder() + L"guard_probe.dll").c_str(), planted.c_str(), FALSE));
    AddStagingDllDirectory((folder + L"\\").c_str());

    HMODULE library = LoadLibraryW(L"msimg32.dll");
    ASSERT_NE(library, nullptr);
    wchar_t loaded[MAX_PATH];
    GetModuleFileNameW(library, loaded, MAX_PATH);
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(_wcsnicmp(loaded, system, wcslen(system)), 0) << loaded;
    EXPECT_EQ(GetModuleHandleW(planted.c_str()), nullptr);
    EXPECT_EQ(GetProcAddress(library, "ProbeCallBack"), nullptr);  // an export of the planted copy
    FreeLibrary(library);
    ReleaseStagingFolder();
}

// The package held is the running image's file: this test program stands
// in for the package, a copy of it for a file put at the package's path.
TEST(PackageHandle, OnlyTheRunningImagesFileIsHeld) {
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    const std::wstring copy = MakeScratchFolder(L"package-handle") + L"copy.exe";
    ASSERT_TRUE(CopyFileW(own, copy.c_str(), FALSE));
    const struct {
        std::wstring path;
        bool held;
    } cases[] = {
        {own, true},
        {copy, false},
        {copy + L".missing", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.path.c_str());
        launcherState.packageFile = INVALID_HANDLE_VALUE;
        wcscpy(launcherState.modulePath, c.path.c_str());
        EXPECT_EQ(HoldPackageFile(), c.held);
        EXPECT_EQ(launcherState.packageFile != INVALID_HANDLE_VALUE, c.held);
        if (c.held) {
            // Neither renamed nor written while held; still readable.
            EXPECT_FALSE(MoveFileW(c.path.c_str(), (c.path + L".moved").c_str()));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            HANDLE writer = CreateFileW(c.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
            EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
            HANDLE reader = CreateFileW(c.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
            EXPECT_NE(reader, INVALID_HANDLE_VALUE);
            CloseHandle(reader);
        }
        ReleasePackageFile();
    }
}

TEST(StaleStaging, OnlyOurFoldersWhoseRunIsGoneAreRemoved) {
    const std::wstring temp = MakeScratchFolder(L"stale-staging");
    const std::wstring lock = kStagingLockName;
    struct Folder {
        const wchar_t *name;
        bool withLock;
        bool lockHeld;
        bool removed;
    };
    const Folder folders[] = {
        {L"qk0000000A", true, true, false},    // its run is alive
        {L"qk0000000B", true, false, true},    // its run was killed
        {L"qkFFFFFFFF", true, false, true},    // the same at the end of the range
        {L"qk0000000C", false, false, false},  // a foreign folder of our form
        {L"qk0000000d", true, false, false},   // lower case: not our name
        {L"qk0000000EE", true, false, false},  // nine digits
        {L"qk0000000", true, false, false},    // seven digits
        {L"qkzzzzzzzz", true, false, false},  {L"other", true, false, false},
    };
    HANDLE held = INVALID_HANDLE_VALUE;
    for (const Folder &f : folders) {
        const std::wstring folder = temp + f.name + L"\\";
        CreateDirectoryW(folder.c_str(), nullptr);
        CreateDirectoryW((folder + L"sub").c_str(), nullptr);
        MakeFile(folder + L"sub\\data.bin", FILE_ATTRIBUTE_READONLY);
        if (f.withLock) {
            MakeFile(folder + lock);
        }
        if (f.lockHeld) {
            held = CreateFileW((folder + lock).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
    }
    // A file of our form, and a folder whose "lock file" is a folder.
    MakeFile(temp + L"qk00000010");
    CreateDirectoryW((temp + L"qk00000011").c_str(), nullptr);
    CreateDirectoryW((temp + L"qk00000011\\" + lock).c_str(), nullptr);

    RemoveStaleStagingFolders(temp.c_str());

    for (const Folder &f : folders) {
        SCOPED_TRACE(testing::Message() << f.name);
        EXPECT_EQ(!IsDirectory((temp + f.name).c_str()), f.removed);
        if (!f.removed) {
            EXPECT_TRUE(PathExists((temp + f.name + L"\\sub\\data.bin").c_str()));
        }
    }
    EXPECT_TRUE(PathExists((temp + L"qk00000010").c_str()));
    EXPECT_TRUE(IsDirectory((temp + L"qk00000011\\" + lock).c_str()));
    CloseHandle(held);
}

TEST(StaleStaging, ALinkOfOurFormIsNeverEntered) {
    const std::wstring fixture = fixtureFolder + L"\\link-tree\\";
    RemoveStaleStagingFolders((fixture + L"temp-with-link\\").c_str());
    EXPECT_TRUE(PathExists((fixture + L"foreign-run\\" + kStagingLockName).c_str()));
}

TEST(StaleStaging, TheRunsOwnLockIsHeldWithoutSharing) {
    const std::wstring parent = MakeScratchFolder(L"stale-own");
    const std::wstring folder = parent + L"qk12345678\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    wcscpy(launcherState.stagingPath, folder.c_str());
    ASSERT_TRUE(HoldStagingLock());
    const std::wstring lock = folder + kStagingLockName;
    HANDLE probe = CreateFileW(lock.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(probe, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // While it is held, the folder counts as alive; once let go, as gone.
    RemoveStaleStagingFolders(parent.c_str());
    EXPECT_TRUE(PathExists(lock.c_str()));
    ReleaseStagingLock();
    RemoveStaleStagingFolders(parent.c_str());
    EXPECT_FALSE(IsDirectory(folder.c_str()));
}

}  // namespace
