/*
 * Picks an index into the package's list of languages by trying looser and looser matches, where
 * the first hit ends the search. FindIndex does the scanning with a comparison passed in as a
 * function, and among equal matches it takes the entry that comes first in the package. It writes
 * the index only on a hit, so a failed try leaves the choice untouched for the next one.
 */
#include "zuduve/language_choice.h"

#include "zuduve/text_utf.h"

namespace {

// A Windows language identifier keeps its primary language in the low ten bits and the regional
// variant above them: 0x0407 and 0x0807 both give 0x07, German.
constexpr int kPrimaryMask = 0x3FF;
constexpr int kPrimaryEnglish = 0x09;
constexpr int kPrimaryChinese = 0x04;
constexpr int kUsEnglish = 0x0409;

int PrimaryOf(int id) {
    return id & kPrimaryMask;
}

// Taiwan, Hong Kong and Macao write Traditional Chinese; the neutral
// "zh-Hant" identifier (0x7C04) too.
bool IsTraditionalChinese(int id) {
    return id == 0x0404 || id == 0x0C04 || id == 0x1404 || id == 0x7C04;
}

bool SameLanguage(int wanted, int carried) {
    if (PrimaryOf(wanted) != PrimaryOf(carried)) {
        return false;
    }
    // For Chinese the primary language alone is too coarse: 0x0C04 matches 0x0404, both
    // Traditional, but not 0x0804.
    if (PrimaryOf(wanted) == kPrimaryChinese) {
        return IsTraditionalChinese(wanted) == IsTraditionalChinese(carried);
    }
    return true;
}

bool FindIndex(const std::vector<int> &carried, bool (*matches)(int, int), int wanted,
               size_t *index) {
    for (size_t i = 0; i < carried.size(); ++i) {
        if (matches(wanted, carried[i])) {
            *index = i;
            return true;
        }
    }
    return false;
}

bool SameId(int wanted, int carried) {
    return wanted == carried;
}

bool SamePrimary(int wanted, int carried) {
    return PrimaryOf(wanted) == PrimaryOf(carried);
}

bool FindRequested(const std::vector<int> &carried, const std::vector<std::wstring> &names,
                   const std::wstring &text, size_t *index) {
    int id = 0;
    // A text that reads as a number is compared only as an identifier and is not tried as a name
    // afterwards.
    if (ParseLanguageId(text, &id)) {
        return FindIndex(carried, &SameId, id, index);
    }
    const std::wstring lower = AsciiLower(text);
    // Bounded by both lists, because the index found among the names is used for the identifiers.
    for (size_t i = 0; i < names.size() && i < carried.size(); ++i) {
        if (!lower.empty() && AsciiLower(names[i]) == lower) {
            *index = i;
            return true;
        }
    }
    return false;
}

}  // namespace

bool ParseLanguageId(const std::wstring &text, int *id) {
    size_t i = 0;
    int base = 10;
    // "0x" alone is too short for this test; it is then read as decimal and refused at the "x".
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        i = 2;
    }
    if (i >= text.size()) {
        return false;
    }
    long value = 0;
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        int digit;
        if (c >= L'0' && c <= L'9') {
            digit = c - L'0';
        } else if (base == 16 && c >= L'a' && c <= L'f') {
            digit = c - L'a' + 10;
        } else if (base == 16 && c >= L'A' && c <= L'F') {
            digit = c - L'A' + 10;
        } else {
            return false;
        }
        value = value * base + digit;
        // Tested after each digit, so value never exceeds 0xFFFF * 16 + 15 and cannot overflow,
        // however long the text is.
        if (value > 0xFFFF) {
            return false;
        }
    }
    if (value == 0) {
        return false;
    }
    *id = static_cast<int>(value);
    return true;
}

LanguageChoice ChooseRunLanguage(const std::vector<int> &carried,
                                 const std::vector<std::wstring> &carriedNames,
                                 const std::vector<int> &preferred,
                                 const LanguageRequest &request) {
    LanguageChoice choice;
    if (carried.empty()) {
        // The index stays 0 although there is no entry 0, so a caller with an empty list must not
        // use it.
        choice.requestUnknown = request.given;
        return choice;
    }
    if (request.given) {
        if (FindRequested(carried, carriedNames, request.text, &choice.index)) {
            return choice;
        }
        // An unknown request does not end the search; the user's own languages decide next.
        choice.requestUnknown = true;
    }
    // A user's first UI language wins over an exact match of a later one:
    // someone who reads Swiss German first gets German before French.
    for (int wanted : preferred) {
        if (FindIndex(carried, &SameId, wanted, &choice.index) ||
            FindIndex(carried, &SameLanguage, wanted, &choice.index)) {
            return choice;
        }
    }
    // The other Chinese script is accepted only after all preferred languages have failed. With
    // 0x0404 and then French preferred, a package of 0x0804 and French gives French; without
    // French it gives 0x0804.
    for (int wanted : preferred) {
        if (PrimaryOf(wanted) == kPrimaryChinese &&
            FindIndex(carried, &SamePrimary, wanted, &choice.index)) {
            return choice;
        }
    }
    if (FindIndex(carried, &SameId, kUsEnglish, &choice.index) ||
        FindIndex(carried, &SamePrimary, kPrimaryEnglish, &choice.index)) {
        return choice;
    }
    // The list is not empty at this point, so entry 0 exists.
    choice.index = 0;
    return choice;
}

bool IsRightToLeftLanguage(int id) {
    // Only the primary language counts, so every regional variant is covered: 0x048C & 0x3FF gives
    // 0x8C.
    switch (PrimaryOf(id)) {
        case 0x01:  // Arabic
        case 0x0D:  // Hebrew
        case 0x20:  // Urdu
        case 0x29:  // Persian
        case 0x5A:  // Syriac
        case 0x63:  // Pashto
        case 0x65:  // Divehi
        case 0x80:  // Uyghur
        case 0x8C:  // Dari
            return true;
        default:
            return false;
    }
}
