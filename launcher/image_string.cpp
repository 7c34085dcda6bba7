// LoadStringW for the program's own string table, through Kernel32 alone:
// the title is read at every start, and user32 would bring the whole user
// interface into a run that shows nothing (base/lazy_import.h). Calls to
// LoadStringW reach it through the import slot defined here.
#include <windows.h>
#include <wchar.h>

namespace {

constexpr UINT kStringsPerBlock = 16;

// The same block and language choice as user32's; `capacity` is above 0,
// as with every caller here. A missing string gives 0 and leaves the buffer
// as it was.
int WINAPI LoadImageString(HINSTANCE instance, UINT id, wchar_t *buffer, int capacity) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id / kStringsPerBlock + 1), RT_STRING);
    // LockResource answers null for null.
    const WORD *entry =
        found ? static_cast<const WORD *>(LockResource(LoadResource(instance, found))) : nullptr;
    if (!entry) {
        return 0;
    }
    // Each entry is its length in units, then its units.
    for (UINT skip = id % kStringsPerBlock; skip > 0; --skip) {
        entry += 1 + *entry;
    }
    int length = *entry < capacity ? *entry : capacity - 1;
    wmemcpy(buffer, reinterpret_cast<const wchar_t *>(entry + 1), length);
    buffer[length] = L'\0';
    return length;
}

}  // namespace

extern "C" decltype(&::LoadStringW) loadStringSlot __asm__("__imp__LoadStringW@16");
decltype(&::LoadStringW) loadStringSlot = &LoadImageString;
