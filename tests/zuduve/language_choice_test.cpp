// Which carried language a run speaks, for the user's UI languages and the
// command line's request.
#include <gtest/gtest.h>

#include "zuduve/command_line.h"
#include "zuduve/language_choice.h"

namespace {

// Identifiers used below.
constexpr int en = 0x0409, enGb = 0x0809, de = 0x0407, deCh = 0x0807, deAt = 0x0C07, fr = 0x040C,
              frCa = 0x0C0C, ja = 0x0411, ar = 0x0401, arEg = 0x0C01, he = 0x040D, ptBr = 0x0416,
              ptPt = 0x0816, zhCn = 0x0804, zhTw = 0x0404, zhHk = 0x0C04, zhSg = 0x1004,
              ko = 0x0412;

// The order of both lists matters: `carried` is the package's order, `preferred` the user's, best
// first. `chosen` is a language identifier, not an index.
struct ChoiceCase {
    const char *label;
    std::vector<int> carried;
    std::vector<int> preferred;
    const wchar_t *request;  // null: no "/L="
    int chosen;
    // True when a request was made but could not be followed; the choice then goes by the
    // preferences as if there had been none.
    bool requestUnknown;
};

// Identifiers without a case get a made-up name such as "Language1036" for fr, so names stay
// distinct within a table row.
std::wstring NameOf(int id) {
    switch (id) {
        case en:
            return L"English";
        case de:
            return L"German";
        case ja:
            return L"Japanese";
        case ar:
            return L"Arabic";
        case zhCn:
            return L"ChineseSimplified";
        case zhTw:
            return L"ChineseTraditional";
        default:
            return L"Language" + std::to_wstring(id);
    }
}

class LanguageChoiceTable : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(LanguageChoiceTable, PicksTheBestCarriedLanguage) {
    const ChoiceCase &c = GetParam();
    std::vector<std::wstring> names;
    // The names must stay in step with the identifiers, because the one index returned counts in
    // both lists.
    for (int id : c.carried) {
        names.push_back(NameOf(id));
    }
    LanguageRequest request;
    // Null leaves `given` false, while an empty text counts as a request that cannot be met.
    if (c.request) {
        request.given = true;
        request.text = c.request;
    }
    const LanguageChoice choice = ChooseRunLanguage(c.carried, names, c.preferred, request);
    // Stops the test on a bad index, which would otherwise read past the end of the list below.
    ASSERT_LT(choice.index, c.carried.size());
    EXPECT_EQ(c.carried[choice.index], c.chosen);
    EXPECT_EQ(choice.requestUnknown, c.requestUnknown);
}

// English comes first here, so falling back to English and falling back to the first language look
// alike; the rows with English further back tell them apart.
const std::vector<int> kSample = {en, de, ja, ar};
// Simplified stands before Traditional, so Hong Kong has to pass over a Chinese entry to reach its
// own script. The Singapore row turns the order round for the same reason.
const std::vector<int> kChinese = {en, zhCn, zhTw};

// The low ten bits of an identifier are the primary language: 0x0807 and 0x0407 both give 0x07, so
// Swiss German is served with German. A request has to match exactly instead: 2055 is 0x0807 and
// counts as unknown although German is carried. 66569 is 65536 + 1033; cut to sixteen bits it
// would pass for English, so it has to be refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Table, LanguageChoiceTable,
    ::testing::Values(
        ChoiceCase{"ExactGerman", kSample, {de}, nullptr, de, false},
        ChoiceCase{"ExactJapanese", kSample, {ja}, nullptr, ja, false},
        ChoiceCase{"ExactArabic", kSample, {ar}, nullptr, ar, false},
        ChoiceCase{"SwissGermanGetsGerman", kSample, {deCh}, nullptr, de, false},
        ChoiceCase{"EgyptianArabicGetsArabic", kSample, {arEg}, nullptr, ar, false},
        ChoiceCase{"UncarriedFallsToEnglish", kSample, {fr}, nullptr, en, false},
        ChoiceCase{"BritishEnglishGetsEnglish", kSample, {enGb}, nullptr, en, false},
        ChoiceCase{"NoUiLanguageGetsEnglish", kSample, {}, nullptr, en, false},
        ChoiceCase{"EnglishAnywhereInTheFile", {de, ja, en}, {ko}, nullptr, en, false},
        ChoiceCase{"BritishEnglishWhenNoUsEnglish", {de, enGb}, {ko}, nullptr, enGb, false},
        ChoiceCase{"FirstWhenNoEnglish", {de, ja}, {ko}, nullptr, de, false},
        // The first UI language decides, even by its primary language only.
        ChoiceCase{"FirstPreferenceBeforeLaterExact", kSample, {deAt, ja}, nullptr, de, false},
        ChoiceCase{"LaterPreferenceWhenFirstNotCarried", kSample, {fr, ja}, nullptr, ja, false},
        ChoiceCase{"ExactRegionBeforeOtherRegion", {en, ptPt, ptBr}, {ptBr}, nullptr, ptBr, false},
        ChoiceCase{"OtherRegionOfSameLanguage", {en, ptBr}, {ptPt}, nullptr, ptBr, false},
        ChoiceCase{"CanadianFrenchGetsFrench", {en, fr}, {frCa}, nullptr, fr, false},
        // Chinese keeps to its script.
        ChoiceCase{"HongKongGetsTraditional", kChinese, {zhHk}, nullptr, zhTw, false},
        ChoiceCase{"SingaporeGetsSimplified", {en, zhTw, zhCn}, {zhSg}, nullptr, zhCn, false},
        ChoiceCase{"OtherScriptBeforeEnglish", {en, zhCn}, {zhTw}, nullptr, zhCn, false},
        ChoiceCase{"OtherScriptAfterLaterPreference", {en, zhCn}, {zhTw, en}, nullptr, en, false},
        // The command line's request.
        ChoiceCase{"RequestById", kSample, {de}, L"1041", ja, false},
        ChoiceCase{"RequestByHexId", kSample, {de}, L"0x0401", ar, false},
        ChoiceCase{"RequestByName", kSample, {de}, L"japanese", ja, false},
        ChoiceCase{"RequestUncarried", kSample, {de}, L"1036", de, true},
        ChoiceCase{"RequestSameLanguageOtherRegionIsUnknown", kSample, {ja}, L"2055", ja, true},
        ChoiceCase{"RequestMalformed", kSample, {ja}, L"10x1", ja, true},
        ChoiceCase{"RequestEmpty", kSample, {ar}, L"", ar, true},
        ChoiceCase{"RequestBeyondSixteenBits", kSample, {}, L"66569", en, true},
        // A package that carries English only speaks English to everyone.
        ChoiceCase{"EnglishOnlyForJapanese", {en}, {ja}, nullptr, en, false},
        ChoiceCase{"EnglishOnlyForHebrew", {en}, {he}, nullptr, en, false},
        ChoiceCase{"EnglishOnlyRequestedGerman", {en}, {de}, L"1031", en, true}),
    [](const ::testing::TestParamInfo<ChoiceCase> &info) { return info.param.label; });

TEST(LanguageChoiceDirection, RightToLeftLanguages) {
    // Egyptian Arabic is in the list to show that the region does not change the direction.
    for (int id : {ar, arEg, he, 0x0429 /* Persian */, 0x0420 /* Urdu */}) {
        EXPECT_TRUE(IsRightToLeftLanguage(id)) << id;
    }
    for (int id : {en, de, ja, ko, zhTw, 0x0419 /* Russian */, 0x041F /* Turkish */}) {
        EXPECT_FALSE(IsRightToLeftLanguage(id)) << id;
    }
}

// `text` is what follows the equals sign, and is empty when no request was read.
struct RequestLine {
    const wchar_t *line;
    bool given;
    const wchar_t *text;
};

TEST(LanguageChoiceCommandLine, ReadsTheRequestBeforeTheDestination) {
    // A dash works like a slash, and quotes around the argument are dropped. "/L=" is a request
    // with an empty text, "/L" is none, and "/LANG=" is not taken for it. After /D= the rest of
    // the line belongs to the destination, so an /L= there is not read.
    const RequestLine lines[] = {
        {L"pkg.exe /L=1031", true, L"1031"},
        {L"pkg.exe -l=0x0411 /S", true, L"0x0411"},
        {L"pkg.exe \"/L=German\"", true, L"German"},
        {L"pkg.exe /L=", true, L""},
        {L"pkg.exe /L", false, L""},
        {L"pkg.exe /LANG=1031", false, L""},
        {L"pkg.exe /D=C:\\x /L=1031", false, L""},
    };
    for (const RequestLine &l : lines) {
        const CommandLineOptions options = ParseCommandLine(l.line);
        EXPECT_EQ(options.language.given, l.given) << l.line;
        EXPECT_EQ(options.language.text, l.text) << l.line;
    }
}

}  // namespace
