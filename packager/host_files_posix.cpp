/*
 * POSIX side of the host file functions: each wraps one or two system calls and turns failure into
 * false or an empty string. They keep no state between calls.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "packager/host_files.h"

namespace qkpack {

bool NamesFolder(const std::string &program) {
    return program.find('/') != std::string::npos;
}

bool ReadFileFacts(const std::string &path, FileFacts *facts) {
    struct stat info;
    // lstat describes a link itself where stat would follow it, so links come out as kOther.
    if (lstat(path.c_str(), &info) != 0) {
        return false;
    }
    facts->kind = S_ISDIR(info.st_mode)   ? FileFacts::kFolder
                  : S_ISREG(info.st_mode) ? FileFacts::kRegular
                                          : FileFacts::kOther;
    facts->size = static_cast<uint64_t>(info.st_size);
    facts->seconds = info.st_mtim.tv_sec;
    facts->nanoseconds = static_cast<uint32_t>(info.st_mtim.tv_nsec);
    facts->readOnly = (info.st_mode & S_IWUSR) == 0;
    return true;
}

WRes OpenSdkFile(CSzFile *file, const std::string &path) {
    return InFile_Open(file, path.c_str());
}

bool SplitUtcTime(int64_t seconds, std::tm *parts) {
    // gmtime_r fills the caller's struct, so no static buffer is shared between threads.
    const time_t t = static_cast<time_t>(seconds);
    return gmtime_r(&t, parts) != nullptr;
}

std::string ProgramFile() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator and cuts silently, so a completely filled buffer may hold a
    // shortened path and is refused.
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) {
        return "";
    }
    path.resize(static_cast<size_t>(length));
    return path;
}

unsigned long ProcessNumber() {
    return static_cast<unsigned long>(getpid());
}

}  // namespace qkpack
