// qklng.dat: the texts behind the "#Word" keys, per language.
//
//   [1033 English]
//   Next = "&Next >"
//
// A section line names a language by its numeric identifier and its name;
// every following entry belongs to it. An entry is a key (a letter, then
// letters and digits), "=" and the text, always quoted. Keys are matched
// without regard to case and may appear once per language.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "zuduve/data_lines.h"

struct LanguageTexts {
    int id = 0;
    std::wstring name;
    std::map<std::wstring, std::wstring> texts;  // key lower-cased, without '#'
};

// Parses the whole file. An empty file, or one without any language, is an
// error too: every page needs its texts.
bool ParseLanguageFile(const std::string &utf8, std::vector<LanguageTexts> *languages,
                       DataError *error);

// The language the package runs in: the one whose identifier is
// `wantedId`, else the one named `wantedName` (no case), else the first.
// Null only for an empty list.
const LanguageTexts *ChooseLanguage(const std::vector<LanguageTexts> &languages, int wantedId,
                                    const std::wstring &wantedName);

// A key word: a letter first, then letters and digits.
bool IsTextKeyWord(const std::wstring &word);
