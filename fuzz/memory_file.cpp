/*
 * Serves the Win32 file calls from one borrowed buffer and a fixed table of open slots.
 * SetMemoryFile comes first and sets the bytes; CreateFileW then hands out the address of a free
 * slot as the handle, and the other calls turn it back into the slot through FromHandle. The
 * buffer is not copied, so it must outlive the reads. Nothing here locks the shared state.
 */
#include "memory_file.h"

#include <string.h>
#include <windows.h>

namespace {

constexpr int kMaxHandles = 8;

const uint8_t *fileData = nullptr;
size_t fileSize = 0;

struct OpenFile {
    bool used;
    uint64_t position;
};

OpenFile handles[kMaxHandles];
DWORD lastError = NO_ERROR;

// Compares addresses without following the handle, so null, INVALID_HANDLE_VALUE and a closed
// handle all give null.
OpenFile *FromHandle(HANDLE handle) {
    for (OpenFile &open : handles) {
        if (reinterpret_cast<HANDLE>(&open) == handle && open.used) {
            return &open;
        }
    }
    return nullptr;
}

}  // namespace

void SetMemoryFile(const uint8_t *data, size_t size) {
    fileData = data;
    fileSize = size;
}

int OpenMemoryFileHandles() {
    int count = 0;
    for (const OpenFile &open : handles) {
        count += open.used ? 1 : 0;
    }
    return count;
}

HANDLE CreateFileW(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    for (OpenFile &open : handles) {
        if (!open.used) {
            open.used = true;
            open.position = 0;
            return reinterpret_cast<HANDLE>(&open);
        }
    }
    return INVALID_HANDLE_VALUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED) {
    OpenFile *open = FromHandle(file);
    if (!open) {
        return FALSE;
    }
    // A position at or past the end reads 0 bytes and still succeeds. At position 90 of 100, a
    // request for 20 gives 10.
    size_t available = open->position < fileSize ? fileSize - open->position : 0;
    size_t count = size < available ? size : available;
    if (count > 0) {
        memcpy(buffer, fileData + open->position, count);
    }
    open->position += count;
    *read = static_cast<DWORD>(count);
    return TRUE;
}

// As on Windows: without a high part the distance is a signed 32-bit
// value, and a position before the start fails.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    OpenFile *open = FromHandle(file);
    if (!open) {
        lastError = ERROR_INVALID_HANDLE;
        return INVALID_SET_FILE_POINTER;
    }
    // The low half is widened unsigned so that its sign does not spill into the high half: high -1
    // with low -18 gives -18.
    int64_t move =
        distanceHigh ? static_cast<int64_t>((uint64_t{static_cast<uint32_t>(*distanceHigh)} << 32) |
                                            static_cast<uint32_t>(distance))
                     : distance;
    int64_t base = method == FILE_BEGIN     ? 0
                   : method == FILE_CURRENT ? static_cast<int64_t>(open->position)
                                            : static_cast<int64_t>(fileSize);
    if (move < 0 && base + move < 0) {
        lastError = ERROR_NEGATIVE_SEEK;
        return INVALID_SET_FILE_POINTER;
    }
    open->position = static_cast<uint64_t>(base + move);
    if (distanceHigh) {
        *distanceHigh = static_cast<LONG>(open->position >> 32);
    }
    return static_cast<DWORD>(open->position);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER *size) {
    if (!FromHandle(file)) {
        return FALSE;
    }
    size->QuadPart = static_cast<int64_t>(fileSize);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    OpenFile *open = FromHandle(handle);
    if (!open) {
        return FALSE;
    }
    // The slot is free for the next CreateFileW, which may return this same handle value again.
    open->used = false;
    return TRUE;
}

DWORD GetLastError() {
    // Successful calls do not reset this value.
    return lastError;
}

void SetLastError(DWORD error) {
    lastError = error;
}
