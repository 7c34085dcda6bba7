// The launcher's own reads of its package file, through the held handle
// with ReadFile and SetFilePointer only.
#include "launcher/package_header.h"

#include <windows.h>
#include <string.h>

#include "base/launcher_state.h"
#include "format/package_layout.h"

namespace {

bool ReadExactly(HANDLE file, void *buffer, DWORD size) {
    DWORD read = 0;
    return ReadFile(file, buffer, size, &read, nullptr) && read == size;
}

// The file's length through SetFilePointer alone, which leaves the
// position at the end.
bool FileLength(HANDLE file, uint64_t *length) {
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(file, 0, &high, FILE_END);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        return false;
    }
    *length = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
    return true;
}

bool ReadHeaderFrom(HANDLE file) {
    static uint8_t head[kImageHeadBytes];
    uint64_t fileLength;
    if (!FileLength(file, &fileLength) ||
        SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        return false;
    }
    DWORD read = 0;
    // A short read is not an error here: the parser only looks at bytes the
    // headers name, and a head that small fails its checks on zero bytes.
    memset(head, 0, sizeof head);
    if (!ReadFile(file, head, sizeof head, &read, nullptr)) {
        return false;
    }
    uint32_t imageEnd;
    if (!ComputeImageEnd(head, &imageEnd)) {
        return false;
    }
    // The lengths behind the magic must lie where a signed seek reaches, and
    // the whole header inside the file (sums in 64 bits: an imageEnd near
    // 2^32 must not wrap round to the MZ header).
    if (imageEnd > 0x7FFFFFFF - 2 ||
        static_cast<uint64_t>(imageEnd) + kPackageHeaderBytes > fileLength) {
        return false;
    }
    if (SetFilePointer(file, static_cast<LONG>(imageEnd), nullptr, FILE_BEGIN) ==
        INVALID_SET_FILE_POINTER) {
        return false;
    }
    uint8_t header[kPackageHeaderBytes];
    if (!ReadExactly(file, header, sizeof header)) {
        return false;
    }
    launcherState.imageEnd = imageEnd;
    DecodePackageHeader(header, &launcherState.payloadLength, &launcherState.packageEnd);
    return true;
}

}  // namespace

bool ReadPackageHeader() {
    return ReadHeaderFrom(launcherState.packageFile);
}

bool FindRuntimeArchive(CSzFile *file, uint64_t *position) {
    uint64_t payloadStart = static_cast<uint64_t>(launcherState.imageEnd) + kPackageHeaderBytes;
    if (launcherState.payloadLength > UINT64_MAX - payloadStart) {
        return false;
    }
    return FindArchiveSignature(file, payloadStart + launcherState.payloadLength, position);
}
