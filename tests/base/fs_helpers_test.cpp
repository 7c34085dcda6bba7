#include "base/fs_helpers.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/fixture_path.h"

namespace {

std::wstring Repeat(wchar_t c, size_t count) {
    return std::wstring(count, c);
}

TEST(AppendSeparator, Table) {
    struct Case {
        std::wstring before;
        std::wstring after;
    };
    const Case cases[] = {
        {L"", L"\\"},
        {L"C:\\dir", L"C:\\dir\\"},
        {L"C:\\dir\\", L"C:\\dir\\"},
        {L"C:\\dir/", L"C:\\dir/\\"},  // a slash is no separator here
        {Repeat(L'a', 258), Repeat(L'a', 258) + L"\\"},
        {Repeat(L'a', 259), Repeat(L'a', 259)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.before.size());
        wchar_t buffer[260];
        wcscpy(buffer, c.before.c_str());
        AppendSeparator(buffer);
        EXPECT_EQ(std::wstring(buffer), c.after);
    }
}

TEST(CutAtLastSeparator, Table) {
    struct Case {
        const wchar_t *before;
        const wchar_t *after;
    };
    const Case cases[] = {
        {L"C:\\dir\\file.txt", L"C:\\dir"},
        {L"dir/sub/file", L"dir/sub"},
        {L"C:\\a/b", L"C:"},
        {L"C:file", L"C:"},
        {L"file", L""},
        {L"", L""},
        {L"C:\\dl\\setup.exe", L"C:\\dl"},
        {L"\\\\server\\share", L"\\\\server"},
        {L"a:b:c", L"a:b:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.before);
        wchar_t buffer[64];
        wcscpy(buffer, c.before);
        CutAtLastSeparator(buffer);
        EXPECT_STREQ(buffer, c.after);
    }
}

// A fresh, empty folder below the fixture folder, with a trailing backslash.
std::wstring FreshFolder(const wchar_t *name) {
    std::wstring folder = fixtureFolder + L"\\" + name + L"\\";
    std::wstring buffer = folder;
    buffer.resize(782);
    if (IsDirectory(folder.c_str())) {
        DeleteTree(&buffer[0]);
    }
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void MakeFile(const std::wstring &path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written;
    WriteFile(file, "data", 4, &written, nullptr);
    CloseHandle(file);
    SetFileAttributesW(path.c_str(), attributes);
}

TEST(PathTests, IsDirectoryAndPathExists) {
    std::wstring folder = FreshFolder(L"path-tests");
    MakeFile(folder + L"file.txt");
    CreateDirectoryW((folder + L"sub").c_str(), nullptr);
    struct Case {
        std::wstring path;
        bool isDirectory;
        bool exists;
    };
    const Case cases[] = {
        {folder + L"sub", true, true},
        {folder + L"file.txt", false, true},
        {folder + L"FILE.TXT", false, true},
        {folder + L"missing", false, false},
        {folder + L"fi*.txt", false, true},  // patterns match as FindFirstFileW matches
        {folder + L"missing\\deeper", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.path);
        EXPECT_EQ(IsDirectory(c.path.c_str()), c.isDirectory);
        EXPECT_EQ(PathExists(c.path.c_str()), c.exists);
    }
}

TEST(CreateDirectoryChain, ResultsAndFolders) {
    std::wstring folder = FreshFolder(L"chain-tests");
    MakeFile(folder + L"plainfile");
    struct Case {
        const char *what;
        std::wstring path;
        unsigned long result;
        std::wstring made;  // a folder that must exist afterwards, or none
    };
    const Case cases[] = {
        // The existing prefixes (drive root first) fail with 183, and the last
        // failure is what comes back, though the deeper folders were made.
        {"new folders below existing ones", folder + L"a\\b\\c", 183, folder + L"a\\b\\c"},
        {"trailing separator", folder + L"d\\e\\", 183, folder + L"d\\e"},
        {"everything exists", folder + L"a\\b", 183, L""},
        {"a file in the way", folder + L"plainfile\\x", ERROR_PATH_NOT_FOUND, L""},
        {"path of 260 characters", folder + Repeat(L'p', 260 - folder.size()), 29, L""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unsigned long result = CreateDirectoryChain(c.path.c_str());
        if (c.result == ERROR_PATH_NOT_FOUND) {
            EXPECT_NE(result, 0u);  // the system's own error for a file in the way
        } else {
            EXPECT_EQ(result, c.result);
        }
        if (!c.made.empty()) {
            EXPECT_TRUE(IsDirectory(c.made.c_str()));
        }
    }
    EXPECT_FALSE(PathExists((folder + Repeat(L'p', 260 - folder.size())).c_str()));
    // The empty path tries the root of the current drive, which exists.
    EXPECT_NE(CreateDirectoryChain(L""), 0u);
}

std::wstring Buffer(const std::wstring &folder) {
    std::wstring buffer = folder;
    buffer.resize(782);
    return buffer;
}

TEST(DeleteTree, DeletesNestedReadOnlyHiddenAndSystemFiles) {
    std::wstring folder = FreshFolder(L"delete-tree");
    CreateDirectoryW((folder + L"sub").c_str(), nullptr);
    CreateDirectoryW((folder + L"sub\\deeper").c_str(), nullptr);
    MakeFile(folder + L"plain.txt");
    MakeFile(folder + L"readonly.txt", FILE_ATTRIBUTE_READONLY);
    MakeFile(folder + L"sub\\hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    MakeFile(folder + L"sub\\deeper\\system.txt", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
    std::wstring buffer = Buffer(folder);
    EXPECT_EQ(DeleteTree(&buffer[0]), 0u);
    EXPECT_STREQ(buffer.c_str(), folder.c_str());  // restored on return
    EXPECT_FALSE(PathExists(folder.substr(0, folder.size() - 1).c_str()));
}

TEST(DeleteTree, MissingFolderGivesTheOpeningError) {
    std::wstring folder = FreshFolder(L"delete-missing") + L"not-there\\";
    std::wstring buffer = Buffer(folder);
    EXPECT_EQ(DeleteTree(&buffer[0]), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
    EXPECT_STREQ(buffer.c_str(), folder.c_str());
}

TEST(DeleteTree, StopsAtAFileHeldOpenAndKeepsTheFolder) {
    std::wstring folder = FreshFolder(L"delete-held");
    MakeFile(folder + L"held.txt");
    HANDLE held = CreateFileW((folder + L"held.txt").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::wstring buffer = Buffer(folder);
    EXPECT_EQ(DeleteTree(&buffer[0]), static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
    EXPECT_STREQ(buffer.c_str(), folder.c_str());
    EXPECT_TRUE(PathExists((folder + L"held.txt").c_str()));
    EXPECT_TRUE(IsDirectory(folder.c_str()));
    CloseHandle(held);
    EXPECT_EQ(DeleteTree(&buffer[0]), 0u);
}

// link-tree/tree/link is a directory link to link-tree/outside, made on the
// host side by the fixture (Wine cannot make links itself).
TEST(DeleteTree, NeverFollowsADirectoryLink) {
    std::wstring root = fixtureFolder + L"\\link-tree\\";
    std::wstring link = root + L"tree\\link";
    DWORD attributes = GetFileAttributesW(link.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    std::wstring buffer = Buffer(root + L"tree\\");
    unsigned long result = DeleteTree(&buffer[0]);
    EXPECT_TRUE(PathExists((root + L"outside\\keep.txt").c_str()));
    EXPECT_FALSE(PathExists((root + L"tree\\link\\keep.txt").c_str()) &&
                 !PathExists((root + L"outside\\keep.txt").c_str()));
    if (result == 0) {
        EXPECT_FALSE(IsDirectory((root + L"tree").c_str()));
    } else {
        // Wine cannot remove a host link with RemoveDirectoryW; Windows can.
        // Either way the deletion stayed inside the tree.
        EXPECT_TRUE(PathExists((root + L"tree\\link").c_str()));
    }
}

}  // namespace

namespace {

// Swaps link-tree/swap/victim for a link to link-tree/outside at the moment
// the teardown is about to open it. Wine can neither make nor move a link
// (its MoveFileW moves the target), so there the fixture's spare link is
// moved into place by the host's mv, which Wine starts natively.
struct Swap {
    std::wstring victim;
    std::wstring aside;
    std::wstring spareLink;
    std::wstring outside;
    bool done;
} swap;

typedef char *(CDECL *UnixNameProc)(const wchar_t *path);

std::wstring UnixName(UnixNameProc unixName, const std::wstring &path) {
    char *name = unixName(path.c_str());
    std::wstring wide = name ? std::wstring(name, name + strlen(name)) : L"";
    HeapFree(GetProcessHeap(), 0, name);
    return wide;
}

bool MoveLinkIntoPlace() {
    UnixNameProc unixName = reinterpret_cast<UnixNameProc>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) {
        return CreateSymbolicLinkW(swap.victim.c_str(), swap.outside.c_str(),
                                   SYMBOLIC_LINK_FLAG_DIRECTORY | 2) != 0;
    }
    std::wstring command =
        L"/bin/mv " + UnixName(unixName, swap.spareLink) + L" " + UnixName(unixName, swap.victim);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(L"Z:\\bin\\mv", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    // A host process's handle may be signalled before it has run: the link
    // itself is waited for, with a deadline.
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(10)) {
        DWORD attributes = GetFileAttributesW(swap.victim.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            return true;
        }
    }
    return false;
}

void SwapVictimForLink(const wchar_t *path) {
    if (swap.done || swap.victim != path) {
        return;
    }
    swap.done = MoveFileW(swap.victim.c_str(), swap.aside.c_str()) && MoveLinkIntoPlace();
}

TEST(DeleteTree, AFolderSwappedForALinkMidwayIsRemovedNotEntered) {
    const std::wstring root = fixtureFolder + L"\\link-tree\\";
    std::wstring folder = FreshFolder(L"link-tree\\swap");
    CreateDirectoryW((folder + L"victim").c_str(), nullptr);
    MakeFile(folder + L"victim\\inner.txt");
    MakeFile(folder + L"plain.txt");
    swap = {folder + L"victim", root + L"victim-aside", root + L"spare-link", root + L"outside",
            false};
    deleteTreeEntryHook = SwapVictimForLink;
    std::wstring buffer = Buffer(folder);
    unsigned long result = DeleteTree(&buffer[0]);
    deleteTreeEntryHook = nullptr;
    ASSERT_TRUE(swap.done);
    EXPECT_TRUE(PathExists((root + L"outside\\keep.txt").c_str()));
    EXPECT_TRUE(PathExists((root + L"victim-aside\\inner.txt").c_str()));
    if (result != 0) {
        // As above: Wine cannot remove the host link itself.
        EXPECT_TRUE(PathExists((folder + L"victim").c_str()));
    }
}

}  // namespace
