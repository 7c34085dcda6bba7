// qklng.dat as the runtime library reads it.
#include "fuzz/fuzz_support.h"
#include "zuduve/language_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<LanguageTexts> languages;
    DataError error;
    if (!ParseLanguageFile(text, &languages, &error)) {
        FUZZ_CHECK(!error.problem.empty());
        return 0;
    }
    FUZZ_CHECK(!languages.empty());
    for (const LanguageTexts &language : languages) {
        for (const auto &entry : language.texts) {
            FUZZ_CHECK(IsTextKeyWord(entry.first));
        }
    }
    const LanguageTexts *chosen = ChooseLanguage(languages, 1033, L"English");
    FUZZ_CHECK(chosen != nullptr);
    ChooseLanguage(languages, 0, languages.back().name);
    return 0;
}
