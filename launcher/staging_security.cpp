#include "launcher/staging_security.h"

#include <ntsecapi.h>
#include <sddl.h>

ElevationProbe stagingElevationProbe = IsTokenElevated;

namespace {

constexpr int kDescriptorTextCapacity = 256;
constexpr DWORD kTokenInformationBytes = 256;

// The token's user as a SID string, in a LocalAlloc block; null on failure.
wchar_t *TokenUserText() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return nullptr;
    }
    alignas(8) BYTE buffer[kTokenInformationBytes];
    DWORD size = 0;
    wchar_t *text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &text);
    }
    CloseHandle(token);
    return text;
}

}  // namespace

bool IsTokenElevated() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    // SYSTEM needs no case of its own: unelevated, its entry would be SY's.
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

bool BuildStagingDescriptor(bool elevated, PSECURITY_DESCRIPTOR *descriptor) {
    // "P" blocks the parent's entries: a TEMP that others may write into
    // passes none of its rights on.
    wchar_t text[kDescriptorTextCapacity];
    wcscpy(text, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
    if (!elevated) {
        wchar_t *user = TokenUserText();
        if (!user) {
            return false;
        }
        // A SID string is at most 184 characters: the text always fits.
        wcscat(text, L"(A;OICI;FA;;;");
        wcscat(text, user);
        wcscat(text, L")");
        LocalFree(user);
    }
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, descriptor,
                                                                nullptr) != FALSE;
}

uint32_t RandomStagingSeed() {
    uint32_t seed = 0;
    if (RtlGenRandom(&seed, sizeof seed)) {
        return seed;
    }
    return GetCurrentProcessId() ^ (GetTickCount() << 12) ^ (GetCurrentThreadId() << 14);
}

HANDLE HoldCreatedFolder(const wchar_t *path) {
    // Listing access makes the handle count in the sharing checks (one that
    // reads attributes only would not stop a rename).
    HANDLE folder = CreateFileW(
        path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return folder;
    }
    FILE_ATTRIBUTE_TAG_INFO information;
    // The path is asked too: some file systems (Wine's among them) open a
    // link's target even when told not to, and show the link only there.
    DWORD pathAttributes = GetFileAttributesW(path);
    if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &information,
                                      sizeof information) ||
        !(information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        pathAttributes == INVALID_FILE_ATTRIBUTES ||
        (pathAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(folder);
        return INVALID_HANDLE_VALUE;
    }
    return folder;
}
