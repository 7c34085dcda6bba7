// The few Win32 declarations that the program's reading code and the
// runtime library's parsers use, for a native build. The file calls act on
// one in-memory file (memory_file.h), so the program's own code runs
// unchanged under the sanitizers.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef void *HANDLE;
typedef HANDLE HINSTANCE;
typedef HANDLE HWND;
typedef int BOOL;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef LONG *PLONG;
typedef const wchar_t *LPCWSTR;
typedef char *LPSTR;
typedef const char *LPCCH;
typedef int *LPBOOL;
typedef unsigned int UINT;
typedef void *LPVOID;
typedef DWORD *LPDWORD;
typedef struct StandInOverlapped *LPOVERLAPPED;
typedef struct StandInSecurityAttributes *LPSECURITY_ATTRIBUTES;

typedef union {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
} LARGE_INTEGER;

#define WINAPI
#define TRUE 1
#define FALSE 0
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(-1))
#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x1u
#define OPEN_EXISTING 3u
#ifndef FILE_ATTRIBUTE_NORMAL  // the SDK defines it for its POSIX build too
#define FILE_ATTRIBUTE_NORMAL 0x80u
#endif
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define CP_UTF8 65001u
#define NO_ERROR 0u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NEGATIVE_SEEK 131u
#define ARRAYSIZE(a) (sizeof(a) / sizeof((a)[0]))

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER *size);
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();
// UTF-16 units (one a wchar_t here) to UTF-8; an unpaired surrogate becomes
// U+FFFD, as Windows does without flags.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int units, LPSTR out,
                        int outBytes, LPCCH defaultChar, LPBOOL usedDefault);
void SetLastError(DWORD error);
