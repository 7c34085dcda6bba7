/*
 * Takes packages from the fixture folder through the start-up steps: reading the header behind the
 * image, finding the runtime archive, unpacking it into a staging folder and running the library
 * from there. The steps share launcherState, so their order matters: PrepareCase opens the package
 * and sets the staging path, ReadPackageHeader fills in the layout, and only then can StageRuntime
 * and RunWithRuntime follow. Staged files are compared with the originals in the fixtures' content
 * folder. Edge cases of the layout use small files built byte by byte instead.
 */
#include "launcher/runtime_staging.h"
#include "launcher/runtime_run.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/fs_helpers.h"
#include "base/launcher_state.h"
#include "format/package_layout.h"
#include "launcher/package_header.h"
#include "launcher/package_handle.h"
#include "launcher/startup_failure.h"
#include "tests/support/file_bytes.h"
#include "tests/support/fixture_path.h"
#include "tests/support/scratch_folder.h"

namespace {

// Widens each char by itself, which suits the plain ASCII fixture names.
std::wstring Wide(const char *text) {
    return std::wstring(text, text + strlen(text));
}

std::wstring Fixture(const char *name) {
    return fixtureFolder + L"\\" + Wide(name);
}

// A file that cannot be opened gives an empty result, just like an empty file, so callers that
// must tell them apart also check that the path exists.
std::vector<char> ReadAll(const std::wstring &path) {
    std::vector<char> data;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return data;
    }
    char chunk[4096];
    DWORD read;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) {
        data.insert(data.end(), chunk, chunk + read);
    }
    CloseHandle(file);
    return data;
}

// Returns the greatest 64-bit value on failure, because 0 is a valid size.
uint64_t FileSize(const std::wstring &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return ~0ull;
    }
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The package as the program holds it, without the check against the
// running image (which is this test program).
void OpenPackage(const std::wstring &package) {
    // The package of the previous case is released before its handle is overwritten.
    ReleasePackageFile();
    wcscpy(launcherState.modulePath, package.c_str());
    launcherState.packageFile = OpenPackageForReading(package.c_str());
}

// A fresh work folder with the staging folder stage\ in it, and launcherState
// pointed at the package <case>.exe. The work folder lies in the temporary
// folder, as a real staging folder does: the long-name cases need its short
// path.
std::wstring PrepareCase(const char *packageName) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring work = std::wstring(temp) + L"staging-test-" + Wide(packageName) + L"\\";
    // DeleteTree gets a writable buffer of kPathCapacity characters. The resize pads with nulls,
    // so the path still ends where it did, and work itself stays unpadded for the paths built from
    // it below.
    std::wstring buffer = work;
    buffer.resize(kPathCapacity);
    // A run that stopped early may have left files behind, which would spoil the checks that a
    // file must not exist.
    if (IsDirectory(work.c_str())) {
        DeleteTree(&buffer[0]);
    }
    CreateDirectoryW(work.c_str(), nullptr);
    std::wstring stage = work + L"stage\\";
    CreateDirectoryW(stage.c_str(), nullptr);
    std::wstring package = Fixture(packageName) + L".exe";
    OpenPackage(package);
    wcscpy(launcherState.stagingPath, stage.c_str());
    // Counts the trailing backslash but not the terminating null, and has to match stagingPath.
    launcherState.stagingLength = static_cast<int>(stage.size());
    return work;
}

TEST(ReadPackageHeader, ReadsTheLayoutBehindTheImage) {
    uint64_t stubSize = FileSize(Fixture("bare-stub.exe"));
    uint64_t payloadSize = FileSize(Fixture("archives\\payload.7z"));
    uint64_t runtimeSize = FileSize(Fixture("archives\\with-double.7z"));
    ASSERT_NE(stubSize, ~0ull);

    PrepareCase("with-double");
    ASSERT_TRUE(ReadPackageHeader());
    EXPECT_EQ(launcherState.imageEnd, stubSize);
    EXPECT_EQ(launcherState.payloadLength, payloadSize);
    // The package is the stub, an 18-byte header, the payload and the runtime archive, one
    // directly behind the other.
    EXPECT_EQ(launcherState.packageEnd, stubSize + 18 + payloadSize + runtimeSize);

    PrepareCase("behind-junk");  // its magic is "xy"
    EXPECT_TRUE(ReadPackageHeader());

    PrepareCase("bare-stub");  // nothing behind the image
    EXPECT_FALSE(ReadPackageHeader());
    // PrepareCase is called again only to get each work folder's path; it sets the folder up
    // afresh and DeleteTree then removes it.
    for (const char *name : {"with-double", "behind-junk", "bare-stub"}) {
        std::wstring work = PrepareCase(name);
        work.resize(kPathCapacity);
        DeleteTree(&work[0]);
    }

    // launcherState still holds values from the packages before, which must not make a missing
    // package look readable.
    OpenPackage(Fixture("no-such-package.exe"));
    EXPECT_FALSE(ReadPackageHeader());
}

// A file whose head passes the image checks with one section ending at
// `imageEnd`, followed by `tail` bytes behind a 4096-byte head, with the
// package header's payloadLength field set to `payloadLength` where it fits.
std::wstring WriteEdgeFile(const wchar_t *name, uint32_t imageEnd, size_t size,
                           uint64_t payloadLength) {
    std::vector<uint8_t> bytes(size, 0);
    std::vector<uint8_t> head(4096, 0);
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            head[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    head[0] = 'M';
    head[1] = 'Z';
    put32(0x3C, 0x40);
    // Stored lowest byte first, this is 'P', 'E' and two zero bytes.
    put32(0x40, 0x4550);
    head[0x40 + 6] = 1;  // one section
    const size_t section = 0x40 + 0xF8;
    // A section with pointer 0 is ignored by ComputeImageEnd, so the pointer is at least 1 and the
    // size makes up the rest: imageEnd 0x1000 gives pointer 0x200 and size 0xE00.
    const uint32_t pointer = imageEnd > 0x200 ? 0x200 : 1;
    put32(section + 16, imageEnd - pointer);
    put32(section + 20, pointer);
    // The file may be shorter than the head, so only the part that fits is copied.
    std::copy(head.begin(), head.begin() + std::min(head.size(), bytes.size()), bytes.begin());
    // The sum is taken in 64 bits. In 32 bits 0xFFFFFFFE + 10 would wrap to 8 and pass, and the
    // loop would then overwrite the MZ header from byte 0.
    if (uint64_t{imageEnd} + 10 <= size) {
        for (int i = 0; i < 8; ++i) {
            bytes[imageEnd + 2 + i] = static_cast<uint8_t>(payloadLength >> (8 * i));
        }
    }
    const std::wstring path = MakeScratchFolder(L"layout-edges") + name;
    WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

// The search for the runtime archive starts at imageEnd + 18 + payloadLength. In a file of 0x1000
// + 64 bytes, length 46 puts it exactly at the end and 47 one byte beyond. Length 2^64 - 9 wraps
// the sum round to 0x1000 + 9, back inside the file, which must not count as a valid start.
TEST(ReadPackageHeader, EdgesOfTheLayoutAreCorruptData) {
    const struct {
        const char *what;
        uint32_t imageEnd;
        size_t size;
        uint64_t payloadLength;
        bool headerRead;  // then no runtime archive is found behind it
    } cases[] = {
        {"header ends the file", 0x1000, 0x1000 + 18, 0, true},
        {"header one byte short", 0x1000, 0x1000 + 17, 0, false},
        {"image ends beyond the file", 0x3000, 0x1000, 0, false},
        // imageEnd + 2 wraps round to the head: the MZ header must not be
        // read as the package header.
        {"imageEnd 2^32 - 2", 0xFFFFFFFE, 0x1000, 0, false},
        {"imageEnd 2^32 - 1", 0xFFFFFFFF, 0x1000, 0, false},
        {"search start wraps", 0x1000, 0x1000 + 64, ~uint64_t{0} - 8, true},
        {"search start beyond the file", 0x1000, 0x1000 + 64, 47, true},
        {"search start at the file's end", 0x1000, 0x1000 + 64, 46, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path =
            WriteEdgeFile(L"layout-edge.exe", c.imageEnd, c.size, c.payloadLength);
        OpenPackage(path);
        ASSERT_NE(launcherState.packageFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(ReadPackageHeader(), c.headerRead);
        if (c.headerRead) {
            EXPECT_EQ(launcherState.payloadLength, c.payloadLength);
            CSzFile file;
            File_Construct(&file);
            ASSERT_EQ(InFile_OpenW(&file, path.c_str()), 0);
            uint64_t position = 0;
            EXPECT_FALSE(FindRuntimeArchive(&file, &position));
            File_Close(&file);
        }
        // Both handles are closed before the file is deleted, since the next case writes a file of
        // the same name.
        ReleasePackageFile();
        DeleteFileW(path.c_str());
    }
}

struct StagedFile {
    const wchar_t *name;
    const char *source;  // under content\, or nullptr: must not exist
    DWORD attributes;    // expected, 0: not looked at
};

// files lists what is checked, not all that may be staged: an extra file in the staging folder
// goes unnoticed except in the "empty" case.
struct StagingCase {
    const char *package;
    int result;
    std::vector<StagedFile> files;
};

// Windows sets this attribute on newly created files, so it is expected beside whatever the
// archive stores.
constexpr DWORD kArchive = FILE_ATTRIBUTE_ARCHIVE;

// 1700000000 s after 1970 as a Windows file time; the fixtures store it.
constexpr uint64_t kStoredWriteTime = (1700000000ull + 11644473600ull) * 10000000ull;

TEST(StageRuntime, WritesEntriesOrFailsWithTheRightCode) {
    // Names that would lead out of the staging folder count as corrupt data, and entries before
    // them stay, as qkdlg.dat does in "hostile-parent". A 259-character name gives kRuntime
    // instead; the test below shows that 258 characters are accepted.
    const StagingCase cases[] = {
        {"files",
         kStartupOk,
         {{L"qkfprop.dat", "empty.dat", kArchive},
          {L"qkdlg.dat", "qkdlg.dat", kArchive},
          {L"sub\\qknested.txt", "qknested.txt", kArchive},
          {L"qkreadonly.txt", "qkreadonly.txt", kArchive | FILE_ATTRIBUTE_READONLY}}},
        {"behind-junk", kStartupOk, {{L"qkdlg.dat", "qkdlg.dat", 0}}},
        {"empty", kStartupOk, {}},
        {"name-259", kRuntime, {}},
        {"no-runtime", kCorruptData, {}},
        {"truncated", kCorruptData, {}},
        {"ppmd", kCorruptData, {{L"qkdlg.dat", nullptr, 0}}},
        // Files before the damaged entry stay for the teardown to delete.
        {"damaged-third",
         kCorruptData,
         {{L"a1.dat", "qkdlg.dat", 0}, {L"a2.dat", "qknested.txt", 0}, {L"a3.dat", nullptr, 0}}},
        {"hostile-parent",
         kCorruptData,
         {{L"qkdlg.dat", "qkdlg.dat", 0}, {L"..\\evil.txt", nullptr, 0}}},
        {"hostile-deep-parent",
         kCorruptData,
         {{L"..\\evil.txt", nullptr, 0}, {L"sub", nullptr, 0}}},
        {"hostile-leading-slash", kCorruptData, {{L"evil.txt", nullptr, 0}}},
        {"hostile-leading-backslash", kCorruptData, {{L"evil.txt", nullptr, 0}}},
        {"hostile-drive", kCorruptData, {{L"evil.txt", nullptr, 0}, {L"C", nullptr, 0}}},
        {"hostile-stream", kCorruptData, {{L"small.txt", nullptr, 0}}},
    };
    // Alone, and with the last entry's block decoded ahead on the second
    // reader, as a run does: the same files and the same result.
    for (bool ahead : {false, true}) {
        for (const StagingCase &c : cases) {
            SCOPED_TRACE(testing::Message() << c.package << (ahead ? " (decoded ahead)" : ""));
            std::wstring work = PrepareCase(c.package);
            std::wstring stage = launcherState.stagingPath;
            ASSERT_TRUE(ReadPackageHeader());
            // Has to come after the header is read, which tells where the archive lies, and before
            // StageRuntime, which uses the decoded block.
            if (ahead) {
                StartRuntimeDecode();
            }
            EXPECT_EQ(StageRuntime(), c.result);
            EXPECT_EQ(std::wstring(launcherState.stagingPath), stage);  // cut back
            for (const StagedFile &file : c.files) {
                std::wstring path = stage + file.name;
                SCOPED_TRACE(testing::Message() << path);
                if (!file.source) {
                    EXPECT_FALSE(PathExists(path.c_str()));
                    continue;
                }
                std::vector<char> expected = ReadAll(Fixture("content\\") + Wide(file.source));
                EXPECT_EQ(ReadAll(path), expected);
                // Needed for qkfprop.dat, whose source is empty.dat: ReadAll also returns nothing
                // for a missing file.
                EXPECT_TRUE(PathExists(path.c_str()));
                if (file.attributes) {
                    EXPECT_EQ(GetFileAttributesW(path.c_str()), file.attributes);
                }
                WIN32_FILE_ATTRIBUTE_DATA data;
                ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
                // File times count 100 ns steps since 1601, which is why kStoredWriteTime adds the
                // 11644473600 seconds up to 1970 and multiplies by 10000000.
                uint64_t writeTime =
                    (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                    data.ftLastWriteTime.dwLowDateTime;
                EXPECT_EQ(writeTime, kStoredWriteTime);
            }
            // This case lists no files, so the loop above checked nothing; the folder is listed
            // instead.
            if (strcmp(c.package, "empty") == 0) {
                std::wstring pattern = stage + L"*";
                WIN32_FIND_DATAW data;
                HANDLE search = FindFirstFileW(pattern.c_str(), &data);
                int entries = 0;
                if (search != INVALID_HANDLE_VALUE) {
                    do {
                        // wcscmp gives 0 on a match, so the sum grows by 1 only for names other
                        // than the two dot entries.
                        entries += wcscmp(data.cFileName, L".") && wcscmp(data.cFileName, L"..");
                    } while (FindNextFileW(search, &data));
                    FindClose(search);
                }
                EXPECT_EQ(entries, 0);
            }
            // Nothing ever lands beside the staging folder.
            EXPECT_FALSE(PathExists((work + L"evil.txt").c_str()));
            // The teardown deletes whatever was staged, read-only files included.
            std::wstring buffer = stage;
            buffer.resize(kPathCapacity);
            EXPECT_EQ(DeleteTree(&buffer[0]), 0u);
            // Works only on an empty folder, so the staging folder has to be gone first. The
            // result is not checked; PrepareCase clears whatever remains at the next run.
            RemoveDirectoryW(work.c_str());
        }
    }
}

TEST(StageRuntime, AcceptsA258CharacterName) {
    std::wstring work = PrepareCase("name-258");
    ASSERT_TRUE(ReadPackageHeader());
    std::wstring stage = launcherState.stagingPath;
    ASSERT_EQ(StageRuntime(), kStartupOk);
    // 200 + 1 + 57 = 258 characters, the backslash included.
    std::wstring name = stage + std::wstring(200, L'd') + L"\\" + std::wstring(57, L'n');
    EXPECT_EQ(ReadAll(name), ReadAll(Fixture("content\\small.txt")));
    work.resize(kPathCapacity);
    EXPECT_EQ(DeleteTree(&work[0]), 0u);
}

// Counts each place where the text occurs, also within a longer line. A log that does not exist
// gives 0.
int CountLines(const std::wstring &path, const char *line) {
    std::vector<char> data = ReadAll(path);
    std::string text(data.begin(), data.end());
    int count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++count;
    }
    return count;
}

TEST(RunWithRuntime, LeavesNoReferenceToTheLibraryAndBindsAnewNextTime) {
    std::wstring work = PrepareCase("with-double");
    ASSERT_TRUE(ReadPackageHeader());
    ASSERT_EQ(StageRuntime(), kStartupOk);
    std::wstring log = work + L"calls.log";
    // The library in this package runs inside the test process and finds its log through this
    // variable.
    SetEnvironmentVariableW(L"RUNTIME_DOUBLE_LOG", log.c_str());
    launcherState.instance = GetModuleHandleW(nullptr);
    wcscpy(launcherState.title, L"Test Package");
    GetCurrentDirectoryW(kPathCapacity, launcherState.savedDirectory);

    // The log grows over both runs, so each count equals the run number. A second run that still
    // used the first run's bindings would call into a library already unloaded.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        RunWithRuntime();
        // A null handle means the library is no longer loaded. Windows does not delete the file of
        // a loaded library, so DeleteTree at the end depends on this too.
        EXPECT_EQ(GetModuleHandleW(L"ZUDuve.dll"), nullptr);
        // Each run loads the library afresh and its calls reach it.
        EXPECT_EQ(CountLines(log, "InitSFX"), run);
        EXPECT_EQ(CountLines(log, "SetVar APPTITLE=Test Package"), run);
    }
    SetEnvironmentVariableW(L"RUNTIME_DOUBLE_LOG", nullptr);
    std::wstring buffer = work;
    buffer.resize(kPathCapacity);
    EXPECT_EQ(DeleteTree(&buffer[0]), 0u);
}

}  // namespace
