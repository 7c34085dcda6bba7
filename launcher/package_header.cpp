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

bool ReadHeaderFrom(HANDLE file) {
    static uint8_t head[kImageHeadBytes];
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
    // The lengths behind the magic must lie where a signed seek reaches.
    if (imageEnd > 0x7FFFFFFF - 2) {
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
    HANDLE file = CreateFileW(launcherState.modulePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = ReadHeaderFrom(file);
    CloseHandle(file);
    return ok;
}

bool FindRuntimeArchive(CSzFile *file, uint64_t *position) {
    uint64_t start = static_cast<uint64_t>(launcherState.imageEnd) + kPackageHeaderBytes +
                     launcherState.payloadLength;
    return FindArchiveSignature(file, start, position);
}
