// The translations shipped with the runtime library: each parses on its own
// and together with the others, and says what the English file says.
#include <windows.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "page_fixture.h"
#include "tests/support/test_text.h"
#include "zuduve/language_file.h"
#include "zuduve/text_utf.h"

namespace {

// Returns full paths in the order the file system lists them. With no match the list is empty, and
// it is up to the caller to decide whether that is a failure.
std::vector<std::wstring> ShippedLanguageFiles() {
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found;
    const std::wstring folder = Arguments().dataFolder + L"languages\\";
    HANDLE search = FindFirstFileW((folder + L"*.dat").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return files;
    }
    do {
        files.push_back(folder + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return files;
}

// Records the test failure itself, with the path and, for a parse error, the line, so a caller
// needs the result only to decide whether to go on.
bool ParseFile(const std::wstring &path, std::vector<LanguageTexts> *languages) {
    std::string content;
    if (!ReadWholeFile(path, &content)) {
        ADD_FAILURE() << "cannot read " << Narrow(path);
        return false;
    }
    DataError error;
    if (!ParseLanguageFile(content, languages, &error)) {
        ADD_FAILURE() << Narrow(path) << ":" << error.line << ": " << Narrow(error.problem);
        return false;
    }
    return true;
}

// What a translation must keep of the English text: the variables and keys
// it refers to, the number of access keys, and the layout of line breaks
// and tabs (the help box lines up its options on the tabs).
struct TextShape {
    // A multiset, so a reference used twice in English must appear twice in the translation, while
    // its place in the sentence is free to change.
    std::multiset<std::wstring> references;
    int accessKeys = 0;
    std::wstring breaks;
};

bool IsKeyChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           c == L'_';
}

// Walks the text once and collects what must survive translation. For example "&Next %A%\n#Back"
// gives one access key, the references "%A%" and "#back", and the breaks "\n".
TextShape ShapeOf(const std::wstring &text) {
    TextShape shape;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'%') {
            const size_t close = text.find(L'%', i + 1);
            // A percent sign without a partner, or with one directly behind it, is no reference;
            // the scan then goes on with the next character.
            if (close != std::wstring::npos && close > i + 1) {
                shape.references.insert(text.substr(i, close - i + 1));
                // Continues after the closing sign, so that it cannot open another reference.
                i = close;
            }
        } else if (c == L'#' && i + 1 < text.size() && IsKeyChar(text[i + 1])) {
            size_t end = i + 1;
            while (end < text.size() && IsKeyChar(text[end])) {
                ++end;
            }
            // Lower-cased so that #Back and #BACK count as the same key. References between
            // percent signs are compared as written.
            shape.references.insert(AsciiLower(text.substr(i, end - i)));
            // Steps back by one because the loop's own increment moves on to the first character
            // after the key.
            i = end - 1;
        } else if (c == L'&') {
            // A doubled ampersand stands for the character itself, so both are passed over without
            // counting an access key.
            if (i + 1 < text.size() && text[i + 1] == L'&') {
                ++i;
            } else {
                ++shape.accessKeys;
            }
        } else if (c == L'\n' || c == L'\t') {
            shape.breaks += c;
        }
    }
    return shape;
}

LanguageTexts English() {
    std::vector<LanguageTexts> languages;
    ParseFile(Arguments().dataFolder + L"qklng.dat", &languages);
    // A failed parse has already been reported by ParseFile. The check matters because front() on
    // an empty vector is undefined.
    return languages.empty() ? LanguageTexts() : languages.front();
}

TEST(ShippedLanguages, EveryTranslationHasEveryKeyAndKeepsItsReferences) {
    const LanguageTexts english = English();
    // 1033 is the Windows language identifier of US English. Everything below compares against
    // these texts, so the test stops here if they are not the right ones.
    ASSERT_EQ(english.id, 1033);
    const std::vector<std::wstring> files = ShippedLanguageFiles();
    ASSERT_FALSE(files.empty()) << "no translations next to qklng.dat";
    // Both sets start with the English entries, so a translation may not reuse the identifier or
    // name of the base language either.
    std::set<int> ids = {english.id};
    std::set<std::wstring> names = {english.name};
    for (const std::wstring &file : files) {
        std::vector<LanguageTexts> languages;
        if (!ParseFile(file, &languages)) {
            // An unreadable file is skipped so that the remaining ones still get checked; a wrong
            // number of languages below ends the whole test.
            continue;
        }
        ASSERT_EQ(languages.size(), 1u) << Narrow(file) << ": one language a file";
        const LanguageTexts &language = languages.front();
        EXPECT_TRUE(ids.insert(language.id).second) << Narrow(file) << ": identifier taken";
        EXPECT_TRUE(names.insert(language.name).second) << Narrow(file) << ": name taken";
        // The name becomes part of page file names (qkwelc<name>.md).
        EXPECT_TRUE(IsTextKeyWord(language.name))
            << Narrow(file) << ": name " << Narrow(language.name);
        for (const auto &entry : english.texts) {
            auto found = language.texts.find(entry.first);
            if (found == language.texts.end()) {
                ADD_FAILURE() << Narrow(file) << ": no " << Narrow(entry.first);
                continue;
            }
            const TextShape want = ShapeOf(entry.second);
            const TextShape got = ShapeOf(found->second);
            EXPECT_EQ(got.references, want.references)
                << Narrow(file) << ": " << Narrow(entry.first);
            EXPECT_EQ(got.accessKeys, want.accessKeys)
                << Narrow(file) << ": " << Narrow(entry.first);
            EXPECT_EQ(got.breaks, want.breaks) << Narrow(file) << ": " << Narrow(entry.first);
            EXPECT_NE(found->second, L"") << Narrow(file) << ": " << Narrow(entry.first);
        }
        // The loop above finds keys the translation lacks; this one finds keys that English does
        // not have, such as a misspelt one.
        for (const auto &entry : language.texts) {
            EXPECT_TRUE(english.texts.count(entry.first))
                << Narrow(file) << ": " << Narrow(entry.first) << " is not a key of qklng.dat";
        }
    }
}

// A package's language file is the chosen files one after the other.
TEST(ShippedLanguages, AllTogetherFormOneLanguageFile) {
    std::string all;
    ASSERT_TRUE(ReadWholeFile(Arguments().dataFolder + L"qklng.dat", &all));
    const std::vector<std::wstring> files = ShippedLanguageFiles();
    for (const std::wstring &file : files) {
        std::string content;
        ASSERT_TRUE(ReadWholeFile(file, &content));
        // The added line feed keeps the last line of one file from running into the first line of
        // the next when a file has no final line end.
        all += "\n" + content;
    }
    std::vector<LanguageTexts> languages;
    DataError error;
    ASSERT_TRUE(ParseLanguageFile(all, &languages, &error))
        << error.line << ": " << Narrow(error.problem);
    // One language for each translation and one for the English file.
    EXPECT_EQ(languages.size(), files.size() + 1);
    // First the identifier alone has to find the language, then the name alone, written in lower
    // case beside an identifier of 0.
    EXPECT_EQ(ChooseLanguage(languages, 1041, L"")->name, L"Japanese");
    EXPECT_EQ(ChooseLanguage(languages, 0, L"arabic")->id, 1025);
}

}  // namespace
