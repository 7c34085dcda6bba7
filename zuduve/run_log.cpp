/*
 * Appends time-stamped lines to a log file whose path is kept in one global behind an SRW lock.
 * SetRunLogPath stores the resolved path, and WriteRunLog opens, appends to and closes that file
 * for every line, so no handle is held between events. Until a path is set, WriteRunLog just
 * returns false.
 */
#include "zuduve/run_log.h"

#include <windows.h>

#include "zuduve/text_utf.h"

namespace {

SRWLOCK gLogLock = SRWLOCK_INIT;
std::wstring gLogPath;

bool IsAbsolute(const std::wstring &path) {
    // One leading slash is enough here, so \logs\run.log is kept as given and not joined to the
    // base folder.
    if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/')) {
        return true;  // UNC or device path
    }
    return path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

std::wstring TwoDigits(unsigned value) {
    std::wstring text = DecimalText(value);
    return text.size() < 2 ? L"0" + text : text;
}

std::wstring TimeStamp() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return DecimalText(now.wYear) + L"-" + TwoDigits(now.wMonth) + L"-" + TwoDigits(now.wDay) +
           L" " + TwoDigits(now.wHour) + L":" + TwoDigits(now.wMinute) + L":" +
           TwoDigits(now.wSecond);
}

}  // namespace

void SetRunLogPath(const std::wstring &path, const std::wstring &baseFolder) {
    std::wstring full = path;
    // With base C:\pkg, run.log becomes C:\pkg\run.log; an empty path stays empty, which is what
    // turns logging off.
    if (!path.empty() && !IsAbsolute(path) && !baseFolder.empty()) {
        full = baseFolder;
        if (full.back() != L'\\' && full.back() != L'/') {
            full += L'\\';
        }
        full += path;
    }
    AcquireSRWLockExclusive(&gLogLock);
    gLogPath = full;
    ReleaseSRWLockExclusive(&gLogLock);
}

std::wstring RunLogPath() {
    AcquireSRWLockExclusive(&gLogLock);
    std::wstring path = gLogPath;
    ReleaseSRWLockExclusive(&gLogLock);
    return path;
}

bool WriteRunLog(const std::wstring &text) {
    std::wstring line = TimeStamp() + L" " + text;
    for (wchar_t &c : line) {
        if (c == L'\r' || c == L'\n') {
            c = L' ';
        }
    }
    const std::string bytes = WideToUtf8(line + L"\r\n");
    // One append per line, under the lock: lines of the progress thread and
    // of the extraction never interleave, and a crash loses no written line.
    AcquireSRWLockExclusive(&gLogLock);
    bool written = false;
    if (!gLogPath.empty()) {
        // FILE_APPEND_DATA puts the bytes at the end without a seek, and OPEN_ALWAYS creates a
        // missing file but not a missing folder.
        HANDLE file =
            CreateFileW(gLogPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD done = 0;
            written =
                WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                done == bytes.size();
            CloseHandle(file);
        }
    }
    ReleaseSRWLockExclusive(&gLogLock);
    return written;
}
