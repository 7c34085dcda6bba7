// The staging folder's candidates from a known first number, in a temporary
// folder of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "base/launcher_state.h"
#include "launcher/run_package.h"
#include "launcher/startup_failure.h"

namespace {

// Runs CreateStagingFolderFrom through a table of cases, each with a fixed seed, a first name that
// may already be taken and a scripted outcome of folder creation. A case writes the temporary
// folder into the global launcherState and resets the global script, both before the call, since
// the call works on the first and ScriptedCreateDirectory on the second. Afterwards the result
// code, the recorded paths and the entries on disk must agree with the table. A case that runs to
// its end empties the folder, because a leftover entry would count as made by the next one.
std::wstring OwnFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // The trailing backslash stays, so callers append a name directly.
    folder.resize(folder.rfind(L'\\') + 1);
    return folder;
}

std::wstring CandidateName(uint32_t number) {
    // Room for "qk", eight digits and the terminator, 11 units in all. The zero padding turns 0x2A
    // into qk0000002A.
    wchar_t name[16];
    swprintf(name, 16, L"qk%08X", number);
    return name;
}

// "qk" and eight upper-case hexadecimal digits; the digits' value in number.
bool ParseStagingName(const std::wstring &name, uint32_t *number) {
    // The fixed length also bounds the value: eight hexadecimal digits just fit 32 bits, so the
    // sum below cannot overflow.
    if (name.size() != 10 || name.compare(0, 2, L"qk") != 0) {
        return false;
    }
    uint32_t value = 0;
    for (size_t i = 2; i < name.size(); ++i) {
        wchar_t c = name[i];
        if (c >= L'0' && c <= L'9') {
            value = value * 16 + static_cast<uint32_t>(c - L'0');
        } else if (c >= L'A' && c <= L'F') {
            value = value * 16 + static_cast<uint32_t>(c - L'A' + 10);
        } else {
            return false;
        }
    }
    *number = value;
    return true;
}

// The folder must end in a backslash, as the pattern is appended to it. A failed search gives an
// empty list, the same as an empty folder.
std::vector<std::wstring> Entries(const std::wstring &folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") {
                names.push_back(name);
            }
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    return names;
}

// Removes the entries (files, empty folders) a case made.
void Clear(const std::wstring &folder) {
    for (const std::wstring &name : Entries(folder)) {
        std::wstring path = folder + name;
        // RemoveDirectoryW fails on a file, which then falls to DeleteFileW.
        if (!RemoveDirectoryW(path.c_str())) {
            DeleteFileW(path.c_str());
        }
    }
}

// CreateDirectoryW that fails its first `failures` calls with `error`.
struct CreateScript {
    int failures;
    DWORD error;
    std::vector<std::wstring> paths;
};
CreateScript script;

BOOL WINAPI ScriptedCreateDirectory(const wchar_t *path, SECURITY_ATTRIBUTES *security) {
    // Recorded before the outcome is decided, so failed calls count too.
    script.paths.push_back(path);
    if (script.failures > 0) {
        --script.failures;
        SetLastError(script.error);
        return FALSE;
    }
    // Once the failures are used up the folder is really made, so that Entries can find it.
    return CreateDirectoryW(path, security);
}

enum Planted { kNothing, kFile, kFolder };

TEST(StagingFolder, CandidatesFollowTheSeedAndTheTickCount) {
    struct Case {
        const char *name;
        uint32_t seed;
        Planted planted;  // at the first candidate's name
        int failures;     // of CreateDirectoryW, from its first call on
        DWORD error;
        int expectedResult;
        // Stays 1 for a planted name although the second candidate wins: the taken name must be
        // passed over without a creation call. A scripted ERROR_ALREADY_EXISTS costs a call, hence
        // 2.
        size_t expectedCreateCalls;
        bool expectSecondCandidate;  // else the first, or none on failure
    };
    const Case cases[] = {
        {"first candidate free", 0x2A, kNothing, 0, 0, kStartupOk, 1, false},
        {"first candidate is a file", 0x0A1B2C3D, kFile, 0, 0, kStartupOk, 1, true},
        {"first candidate is a folder", 0x0A1B2C3D, kFolder, 0, 0, kStartupOk, 1, true},
        // The sum wraps around at 2^32.
        {"first candidate is a folder, seed near the top", 0xFFFFFFFF, kFolder, 0, 0, kStartupOk, 1,
         true},
        {"creation reports an existing folder", 0x12345678, kNothing, 1, ERROR_ALREADY_EXISTS,
         kStartupOk, 2, true},
        {"access denied ends at the first try", 0x12345678, kNothing, 100, ERROR_ACCESS_DENIED,
         kTempFolder, 1, false},
        {"a missing path ends at the first try", 0x12345678, kNothing, 100, ERROR_PATH_NOT_FOUND,
         kTempFolder, 1, false},
    };
    const std::wstring temp = OwnFolder() + L"staging-folder-temp\\";
    // Fails harmlessly if an earlier run left the folder; Clear then empties it.
    CreateDirectoryW(temp.c_str(), nullptr);
    Clear(temp);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring first = CandidateName(c.seed);
        if (c.planted == kFile) {
            HANDLE file = CreateFileW((temp + first).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            // Opened without sharing, so an open handle would keep Clear from deleting the file.
            CloseHandle(file);
        } else if (c.planted == kFolder) {
            ASSERT_TRUE(CreateDirectoryW((temp + first).c_str(), nullptr));
        }
        // Set anew for each case, since a successful call leaves the path extended by the folder's
        // name.
        wcscpy(launcherState.stagingPath, temp.c_str());
        launcherState.stagingLength = static_cast<int>(temp.size());
        script = CreateScript();
        script.failures = c.failures;
        script.error = c.error;

        // The two readings bracket any tick count read during the call.
        DWORD tickBefore = GetTickCount();
        int result = CreateStagingFolderFrom(c.seed, ScriptedCreateDirectory, nullptr);
        DWORD tickAfter = GetTickCount();

        EXPECT_EQ(result, c.expectedResult);
        EXPECT_EQ(script.paths.size(), c.expectedCreateCalls);
        std::vector<std::wstring> made;
        for (const std::wstring &name : Entries(temp)) {
            // Leaves out the planted entry, which the test made itself.
            if (c.planted == kNothing || name != first) {
                made.push_back(name);
            }
        }
        if (c.expectedResult != kStartupOk) {
            // Cut back to the temporary folder; nothing made.
            EXPECT_EQ(std::wstring(launcherState.stagingPath), temp);
            EXPECT_TRUE(made.empty());
            ASSERT_EQ(script.paths.size(), 1u);
            EXPECT_EQ(script.paths[0], temp + first);
            Clear(temp);
            continue;
        }
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(std::wstring(launcherState.stagingPath), temp + made[0]);
        uint32_t number = 0;
        ASSERT_TRUE(ParseStagingName(made[0], &number)) << made[0].size();
        if (c.expectSecondCandidate) {
            // The first number plus the tick count read after the failed try.
            uint32_t added = number - c.seed;
            // Unsigned subtraction undoes the wrap: seed 0xFFFFFFFF and tick count 5000 give
            // number 4999, and 4999 minus the seed is 5000 again.
            EXPECT_GE(added, tickBefore);
            EXPECT_LE(added, tickAfter);
        } else {
            EXPECT_EQ(made[0], first);
        }
        Clear(temp);
    }
    RemoveDirectoryW(temp.c_str());
}

}  // namespace
