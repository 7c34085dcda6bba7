/*
 * Reads an environment variable as a folder; an unset, empty or overlong value (4096 characters or
 * more) gives an empty string.
 */
#include "tests/support/environment.h"

#include <windows.h>

std::wstring EnvironmentFolder(const wchar_t *name) {
    wchar_t value[4096] = L"";
    DWORD length = GetEnvironmentVariableW(name, value, 4096);
    std::wstring folder = length > 0 && length < 4096 ? std::wstring(value, length) : L"";
    if (!folder.empty() && folder.back() != L'\\') {
        folder += L'\\';
    }
    return folder;
}
