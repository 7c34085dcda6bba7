// Which of the package's languages a run speaks.
//
// The package carries one or more languages (the sections of qklng.dat).
// At start the library takes the one that best matches the user's UI
// languages, most preferred first: for each of them in turn the same
// identifier, then the same primary language (Chinese keeps to its script:
// Traditional for Taiwan, Hong Kong and Macao, Simplified elsewhere); when
// none of them matches, English (US English first), then the package's
// first language. "/L=id" on the command line names one directly.
#pragma once

#include <string>
#include <vector>

struct LanguageRequest {
    bool given = false;  // "/L=" was on the command line
    std::wstring text;   // what followed "/L="
};

struct LanguageChoice {
    size_t index = 0;             // into the carried list
    bool requestUnknown = false;  // "/L=" named no carried language
};

// `carried`: the package's language identifiers in file order, at least
// one. `preferred`: the user's UI languages, most preferred first (may be
// empty). A request is taken when it is a carried identifier (decimal or
// 0x-hexadecimal) or a carried language's name (no case).
LanguageChoice ChooseRunLanguage(const std::vector<int> &carried,
                                 const std::vector<std::wstring> &carriedNames,
                                 const std::vector<int> &preferred, const LanguageRequest &request);

// Parses "1031" or "0x0407"; false for anything else or beyond 16 bits.
bool ParseLanguageId(const std::wstring &text, int *id);

// Arabic, Hebrew, Persian, Urdu and the other languages written right to left.
bool IsRightToLeftLanguage(int id);

// The user's UI languages, most preferred first (Windows).
std::vector<int> UserUiLanguages();
