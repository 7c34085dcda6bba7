/*
 * Windows side of the host file functions: UTF-8 paths are converted to UTF-16 for the wide system
 * calls, and results are brought back to UTF-8 and Unix time. Failures become false or an empty
 * string, and no state is kept.
 */
#include <windows.h>

#include "packager/host_files.h"

namespace qkpack {

bool NamesFolder(const std::string &program) {
    // The colon counts because "C:tool.exe" names a place on a drive without any slash.
    return program.find_first_of("/\\:") != std::string::npos;
}

bool ReadFileFacts(const std::string &path, FileFacts *facts) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(FilePath(path).c_str(), GetFileExInfoStandard, &data)) {
        return false;
    }
    // Symbolic links and junctions are reparse points; devices have no
    // place in a package either.
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
        facts->kind = FileFacts::kOther;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        facts->kind = FileFacts::kFolder;
    } else {
        facts->kind = FileFacts::kRegular;
    }
    facts->size = uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    constexpr int64_t kUnitsPerSecond = 10000000;
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    // File times count units of 100 nanoseconds from 1601. 116444736000000005 divides into
    // 11644473600 seconds, which is Unix time 0, and a remainder of 5, which is 500 nanoseconds.
    const uint64_t fileTime =
        uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime;
    facts->seconds = static_cast<int64_t>(fileTime / kUnitsPerSecond) - kSecondsFrom1601To1970;
    facts->nanoseconds = static_cast<uint32_t>(fileTime % kUnitsPerSecond) * 100;
    facts->readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
}

WRes OpenSdkFile(CSzFile *file, const std::string &path) {
    return InFile_OpenW(file, FilePath(path).c_str());
}

bool SplitUtcTime(int64_t seconds, std::tm *parts) {
    const __time64_t t = seconds;
    // This call takes the result first and the time second, and returns zero on success.
    return _gmtime64_s(parts, &t) == 0;
}

std::string ProgramFile() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit is cut and the buffer size returned, so a length equal to the size
    // means failure.
    if (length == 0 || length >= path.size()) {
        return "";
    }
    path.resize(length);
    return PathText(std::filesystem::path(path));
}

unsigned long ProcessNumber() {
    return GetCurrentProcessId();
}

}  // namespace qkpack
