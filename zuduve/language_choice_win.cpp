/*
 * Asks Windows for the user's UI languages and returns them as numbers in the order of preference;
 * the default UI language serves only when that list yields nothing.
 */
#include <windows.h>

#include "zuduve/language_choice.h"

std::vector<int> UserUiLanguages() {
    std::vector<int> languages;
    ULONG count = 0;
    ULONG length = 0;
    // Identifiers as four hexadecimal digits each, in a double-terminated list.
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_ID, &count, nullptr, &length) && length > 0) {
        // The first call, without a buffer, gave the length needed in units.
        std::wstring list(length, L'\0');
        if (GetUserPreferredUILanguages(MUI_LANGUAGE_ID, &count, &list[0], &length)) {
            size_t start = 0;
            while (start < list.size() && list[start] != L'\0') {
                size_t end = list.find(L'\0', start);
                if (end == std::wstring::npos) {
                    end = list.size();
                }
                int id = 0;
                // The digits come without a prefix; "0407" would otherwise be read as decimal 407.
                if (ParseLanguageId(L"0x" + list.substr(start, end - start), &id)) {
                    languages.push_back(id);
                }
                // Steps over the terminator; at the end of the list the next unit is a terminator
                // too, which ends the loop.
                start = end + 1;
            }
        }
    }
    const int fallback = GetUserDefaultUILanguage();
    if (languages.empty() && fallback != 0) {
        languages.push_back(fallback);
    }
    return languages;
}
