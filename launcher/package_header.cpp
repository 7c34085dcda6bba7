// The launcher's own reads of its package file.
#include <windows.h>
#include <string.h>

#include "launcher/launcher_state.h"
#include "launcher/package_layout.h"

namespace {

bool ReadExactly(HANDLE file, void *buffer, DWORD size) {
    DWORD read = 0;
    return ReadFile(file, buffer, size, &read, nullptr) && read == size;
}

uint64_t ReadU64(const uint8_t *p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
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
    uint32_t fieldsOffset = imageEnd + 2;  // the magic is skipped, never read
    if (fieldsOffset > 0x7FFFFFFF) {
        return false;
    }
    if (SetFilePointer(file, static_cast<LONG>(fieldsOffset), nullptr, FILE_BEGIN) ==
        INVALID_SET_FILE_POINTER) {
        return false;
    }
    uint8_t fields[16];
    if (!ReadExactly(file, fields, 8) || !ReadExactly(file, fields + 8, 8)) {
        return false;
    }
    launcherState.imageEnd = imageEnd;
    launcherState.payloadLength = ReadU64(fields);
    launcherState.packageEnd = ReadU64(fields + 8);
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
