/*
 * Reads the texts of all languages from UTF-8 data into a list and picks one language from it.
 * ParseLanguageFile has SplitDataLines cut the data into lines of words and walks them in order: a
 * section line goes through ParseSection and adds a language, and each text line fills the
 * language added last. The first problem ends the walk, with its line and message in the
 * DataError. ChooseLanguage then searches the finished list.
 */
#include "zuduve/language_file.h"

#include "zuduve/text_utf.h"

namespace {

// Compares plain ranges, so the result does not depend on the locale and accented letters are
// refused.
bool IsAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}
bool IsAsciiDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool Fail(DataError *error, int line, const std::wstring &problem) {
    error->file = L"qklng.dat";
    error->line = line;
    error->problem = problem;
    return false;
}

// "[1033 English]" arrives as the words "[1033" and "English]", or with
// blanks inside the brackets as more words; join and split it here.
bool ParseSection(const DataLine &line, LanguageTexts *language, DataError *error) {
    std::wstring joined;
    for (const DataWord &w : line.words) {
        if (!joined.empty()) {
            joined += L' ';
        }
        joined += w.text;
    }
    if (joined.size() < 2 || joined.front() != L'[' || joined.back() != L']') {
        return Fail(error, line.number, L"a language line must look like [1033 English]");
    }
    std::wstring inner = joined.substr(1, joined.size() - 2);
    // For "[1033 English]" the blank is at 4 and the parts are "1033" and "English". Without a
    // blank, as in "[1033]", idWord takes everything and the empty name is refused below.
    size_t blank = inner.find(L' ');
    std::wstring idWord = inner.substr(0, blank);
    std::wstring name = blank == std::wstring::npos ? L"" : inner.substr(blank + 1);
    while (!name.empty() && name.front() == L' ') {
        name.erase(0, 1);
    }
    if (!ParseIntWord(idWord, &language->id) || language->id <= 0 || language->id > 0xFFFF) {
        return Fail(
            error, line.number,
            L"the language identifier must be a number from 1 to 65535, as in [1033 English]");
    }
    if (name.empty()) {
        return Fail(error, line.number, L"the language line needs a name, as in [1033 English]");
    }
    language->name = name;
    return true;
}

}  // namespace

bool IsTextKeyWord(const std::wstring &word) {
    if (word.empty() || !IsAsciiLetter(word[0])) {
        return false;
    }
    for (wchar_t c : word) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c)) {
            return false;
        }
    }
    return true;
}

bool ParseLanguageFile(const std::string &utf8, std::vector<LanguageTexts> *languages,
                       DataError *error) {
    // After a failure the list still holds the languages read before the bad line, so go by the
    // return value.
    languages->clear();
    std::vector<DataLine> lines;
    if (!SplitDataLines(utf8, &lines, error)) {
        error->file = L"qklng.dat";
        return false;
    }
    for (const DataLine &line : lines) {
        // Relies on every DataLine having at least one word.
        const std::wstring &first = line.words[0].text;
        if (!line.words[0].quoted && !first.empty() && first[0] == L'[') {
            LanguageTexts language;
            if (!ParseSection(line, &language, error)) {
                return false;
            }
            for (const LanguageTexts &other : *languages) {
                if (other.id == language.id) {
                    return Fail(error, line.number, L"this language identifier appears twice");
                }
            }
            languages->push_back(language);
            continue;
        }
        if (languages->empty()) {
            return Fail(error, line.number,
                        L"a text comes before the first language line such as [1033 English]");
        }
        std::wstring key = first;
        // One leading '#' is dropped, so "#Next" and "Next" are the same key; "##Next" fails the
        // key test below.
        if (!key.empty() && key[0] == L'#') {
            key.erase(0, 1);
        }
        if (line.words[0].quoted || !IsTextKeyWord(key)) {
            return Fail(error, line.number,
                        L"a text line must look like Key = \"text\" (the key: letters and digits)");
        }
        if (line.words.size() != 3 || line.words[1].quoted || line.words[1].text != L"=" ||
            !line.words[2].quoted) {
            return Fail(
                error, line.number,
                L"a text line must look like " + key + L" = \"text\", with the text in quotes");
        }
        // "Next" and "NEXT" both become "next" and count as a duplicate. A lookup in texts has to
        // lower-case its key the same way.
        std::wstring lower = AsciiLower(key);
        LanguageTexts &language = languages->back();
        if (language.texts.count(lower)) {
            return Fail(error, line.number, L"the key " + key + L" appears twice in this language");
        }
        language.texts[lower] = line.words[2].text;
    }
    if (languages->empty()) {
        return Fail(error, 0,
                    L"the file holds no language; it needs a line such as [1033 English]");
    }
    return true;
}

// The identifier gets a pass of its own, so a match on it late in the list beats a name match near
// the front. The result points into the vector and is valid only while that stays unchanged.
const LanguageTexts *ChooseLanguage(const std::vector<LanguageTexts> &languages, int wantedId,
                                    const std::wstring &wantedName) {
    for (const LanguageTexts &l : languages) {
        if (l.id == wantedId) {
            return &l;
        }
    }
    std::wstring lowerName = AsciiLower(wantedName);
    for (const LanguageTexts &l : languages) {
        if (!lowerName.empty() && AsciiLower(l.name) == lowerName) {
            return &l;
        }
    }
    return languages.empty() ? nullptr : &languages.front();
}
