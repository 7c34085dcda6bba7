/*
 * Reads a whole wide string as a signed decimal exit code, clamping large values and giving -1 for
 * unreadable text.
 */
#include "wizard/exit_code.h"

#include <stdint.h>
#include <wctype.h>

namespace {

constexpr int64_t kLargest = 2147483647;
constexpr int64_t kSmallest = -2147483648LL;
constexpr int kUnreadable = -1;

}  // namespace

int ParseExitCode(const wchar_t *text) {
    // Only truly empty text gives 0; blanks alone reach the digit test and give -1.
    if (*text == L'\0') {
        return 0;
    }
    const wchar_t *cursor = text;
    while (iswspace(*cursor)) {
        ++cursor;
    }
    bool negative = false;
    if (*cursor == L'+' || *cursor == L'-') {
        negative = *cursor == L'-';
        ++cursor;
    }
    if (*cursor < L'0' || *cursor > L'9') {
        // No digits: nothing was read, so the whole text is left over.
        return kUnreadable;
    }
    int64_t magnitude = 0;
    for (; *cursor >= L'0' && *cursor <= L'9'; ++cursor) {
        // Digits stop being added once the magnitude passes 2147483648, so the 64-bit value cannot
        // overflow and "99999999999" still ends at 2147483647.
        if (magnitude <= kLargest + 1) {
            magnitude = magnitude * 10 + (*cursor - L'0');
        }
    }
    if (*cursor != L'\0') {
        return kUnreadable;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > kLargest) {
        value = kLargest;
    }
    if (value < kSmallest) {
        value = kSmallest;
    }
    return static_cast<int>(value);
}
