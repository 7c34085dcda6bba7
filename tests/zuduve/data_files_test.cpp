// The three data files: their syntax, their errors, and the defaults that
// the package ships.
#include <gtest/gtest.h>

#include <set>

#include "page_fixture.h"
#include "zuduve/dialog_file.h"
#include "zuduve/file_rules.h"
#include "zuduve/language_file.h"
#include "zuduve/text_utf.h"

namespace {

// One faulty text and the error it must give. Lines count from 1, blank ones included; 0 marks an
// error of the file as a whole, such as one without any language or dialog.
struct ErrorCase {
    const char *label;
    const char *content;
    int line;                 // expected line of the error
    const wchar_t *fragment;  // part of the problem text
};

// gtest builds the test's name from the label, so a label may hold only letters, digits and
// underscores and must be unique within its table.
std::string Name(const ::testing::TestParamInfo<ErrorCase> &info) {
    return info.param.label;
}

class LanguageErrors : public ::testing::TestWithParam<ErrorCase> {};

// The parser is given only the text, so the file name in the error has to come from the parser
// itself. The problem is searched for a fragment, which leaves the rest of its wording free to
// change.
TEST_P(LanguageErrors, NameFileLineAndProblem) {
    std::vector<LanguageTexts> languages;
    DataError error;
    EXPECT_FALSE(ParseLanguageFile(GetParam().content, &languages, &error));
    EXPECT_EQ(error.file, L"qklng.dat");
    EXPECT_EQ(error.line, GetParam().line);
    EXPECT_NE(error.problem.find(GetParam().fragment), std::wstring::npos)
        << std::string(error.problem.begin(), error.problem.end());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LanguageErrors,
    ::testing::Values(
        ErrorCase{"Empty", "", 0, L"no language"},
        ErrorCase{"OnlyComments", "; nothing\n\n", 0, L"no language"},
        ErrorCase{"TextBeforeLanguage", "Next = \"x\"\n", 1, L"before the first language"},
        ErrorCase{"BadIdentifier", "[English]\n", 1, L"identifier"},
        ErrorCase{"NoName", "[1033]\n", 1, L"name"},
        ErrorCase{"UnquotedText", "[1033 English]\nNext = &Next\n", 2, L"in quotes"},
        ErrorCase{"NoEquals", "[1033 English]\nNext \"x\"\n", 2, L"Next = \"text\""},
        ErrorCase{"BadKey", "[1033 English]\n\n1st = \"x\"\n", 3, L"letters and digits"},
        ErrorCase{"OpenQuote", "[1033 English]\nNext = \"x\n", 2, L"not closed"},
        ErrorCase{"UnknownEscape", "[1033 English]\nNext = \"C:\\x\"\n", 2, L"escape"},
        ErrorCase{"DuplicateKeyInAnyCase", "[1033 English]\nNext = \"a\"\nNEXT = \"b\"\n", 3,
                  L"twice"},
        ErrorCase{"DuplicateLanguage", "[1033 English]\n[1033 Other]\n", 2, L"twice"}),
    Name);

// Covers what a hand-edited file may bring along: a byte order mark, carriage returns, a comment,
// and a key written with the # that references use. "#Next" must be stored under the same key as
// "Next".
TEST(LanguageFile, ReadsTextsEscapesAndChoosesTheLanguage) {
    // A hex escape in a C++ literal runs on for as long as hex digits follow. The semicolon ends
    // \xBF here; a letter from a to f in its place would be taken into the number.
    const char *content =
        "\xEF\xBB\xBF; comment\r\n"
        "[1031 Deutsch]\r\nNext = \"&Weiter >\"\r\n"
        "[1033 English]\r\n#Next = \"&Next >\"\r\n"
        "Help = \"a\\tb\\nc \\\"q\\\" \\\\\"\r\nTrail = \"ends in a blank \"\r\n";
    std::vector<LanguageTexts> languages;
    DataError error;
    ASSERT_TRUE(ParseLanguageFile(content, &languages, &error))
        << std::string(error.problem.begin(), error.problem.end());
    const LanguageTexts *english = ChooseLanguage(languages, 1033, L"");
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->name, L"English");
    // Keys are stored in lower case, so the map must be asked for next, not Next.
    EXPECT_EQ(english->texts.at(L"next"), L"&Next >");
    EXPECT_EQ(english->texts.at(L"help"), L"a\tb\nc \"q\" \\");
    // Blanks inside the quotes belong to the text and are not trimmed.
    EXPECT_EQ(english->texts.at(L"trail"), L"ends in a blank ");
    // No language has the number 9999, so the name decides, and it matches in any case: deutsch
    // finds Deutsch with the number 1031.
    EXPECT_EQ(ChooseLanguage(languages, 9999, L"deutsch")->id, 1031);
    EXPECT_EQ(ChooseLanguage(languages, 9999, L"")->id, 1031);
}

class DialogErrors : public ::testing::TestWithParam<ErrorCase> {};

// Uses the same checks as the language file, so both parsers have to fill in file, line and
// problem alike.
TEST_P(DialogErrors, NameFileLineAndProblem) {
    std::vector<DialogDef> dialogs;
    DataError error;
    EXPECT_FALSE(ParseDialogFile(GetParam().content, &dialogs, &error));
    EXPECT_EQ(error.file, L"qkdlg.dat");
    EXPECT_EQ(error.line, GetParam().line);
    EXPECT_NE(error.problem.find(GetParam().fragment), std::wstring::npos)
        << std::string(error.problem.begin(), error.problem.end());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DialogErrors,
    ::testing::Values(
        ErrorCase{"Empty", "", 0, L"no dialog"},
        ErrorCase{"ControlBeforeDialog", "button 1 0 0 10 10 \"x\"\n", 1,
                  L"before the first dialog"},
        ErrorCase{"NoSize", "[dlga]\n[dlgb]\nsize 10 10\n", 1, L"no size"},
        ErrorCase{"ControlBeforeSize", "[dlga]\nbutton 1 0 0 5 5 \"x\"\n", 2, L"size line"},
        ErrorCase{"UnknownKind", "[dlga]\nsize 100 100\nbuton 1 0 0 5 5 \"x\"\n", 3,
                  L"unknown control kind"},
        ErrorCase{"TooFewFields", "[dlga]\nsize 100 100\nbutton 1 0 0 5 \"x\"\n", 3, L"needs kind"},
        ErrorCase{"BadNumber", "[dlga]\nsize 100 100\nbutton 1 0 x 5 5 \"x\"\n", 3,
                  L"dialog units"},
        ErrorCase{"NegativeNumber", "[dlga]\nsize 100 100\nbutton 1 -4 0 5 5 \"x\"\n", 3,
                  L"dialog units"},
        ErrorCase{"BadId", "[dlga]\nsize 100 100\nbutton x 0 0 5 5 \"x\"\n", 3, L"id"},
        ErrorCase{"UnquotedText", "[dlga]\nsize 100 100\nbutton 1 0 0 5 5 Next\n", 3, L"quoted"},
        ErrorCase{"UnknownFlag", "[dlga]\nsize 100 100\nbutton 1 0 0 5 5 \"x\" deflt\n", 3,
                  L"unknown flag"},
        ErrorCase{"Outside", "[dlga]\nsize 100 100\nbutton 1 90 0 20 5 \"x\"\n", 3, L"outside"},
        ErrorCase{"DuplicateId",
                  "[dlga]\nsize 100 100\nbutton 1 0 0 5 5 \"x\"\nlabel 1 0 9 5 5 \"y\"\n", 4,
                  L"used twice"},
        ErrorCase{"DuplicateDialog", "[dlga]\nsize 10 10\n[DLGA]\nsize 10 10\n", 3,
                  L"defined twice"},
        ErrorCase{"CaptionNotQuoted", "[dlga]\ncaption Setup\n", 2, L"caption"},
        ErrorCase{"BadSize", "[dlga]\nsize 0 10\n", 2, L"size"}),
    Name);

// Captions and texts come out of the parser as written: "#Confirmreplace" and "%QKDLGOVERFILE2%"
// are not resolved here, since their values may change before a page is shown.
TEST(DialogFile, ReadsControlsInOrderWithFlags) {
    const char *content =
        "[dlgtest]\ncaption \"#Confirmreplace\"\nsize 200 100\n"
        "band - 0 0 200 30 \"\"\n"
        "button 0 10 80 50 14 \"#Stop\" default\n"
        "label 7 10 40 180 9 \"%QKDLGOVERFILE2%\" noprefix hidden\n";
    std::vector<DialogDef> dialogs;
    DataError error;
    ASSERT_TRUE(ParseDialogFile(content, &dialogs, &error));
    // The file says dlgtest, so finding DLGTEST proves that case is ignored.
    const DialogDef *d = FindDialog(dialogs, L"DLGTEST");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->caption, L"#Confirmreplace");
    // Has to stop the test on a wrong count, because the lines below index the controls.
    ASSERT_EQ(d->controls.size(), 3u);
    EXPECT_EQ(d->controls[0].kind, ControlKind::kBand);
    // A dash in the id field means the control has no id. That differs from 0, which is a real id
    // and belongs to the next control.
    EXPECT_EQ(d->controls[0].id, kNoControlId);
    EXPECT_EQ(d->controls[1].id, 0);
    EXPECT_EQ(d->controls[1].flags, static_cast<unsigned>(kFlagDefault));
    // The whole flag word is compared, so a bit set by mistake fails as well as a missing one.
    EXPECT_EQ(d->controls[2].flags, static_cast<unsigned>(kFlagNoPrefix | kFlagHidden));
    EXPECT_EQ(d->controls[2].text, L"%QKDLGOVERFILE2%");
}

// ---------------------------------------------------- the shipped defaults

std::string ReadDefault(const wchar_t *name) {
    std::string content;
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // string. A failed read is therefore recorded here and the test goes on with whatever content
    // holds.
    EXPECT_TRUE(ReadWholeFile(Arguments().dataFolder + name, &content))
        << "cannot read the default file";
    return content;
}

// Compares the shipped English texts character by character, including the & marks and the blank
// at the end of "Cannot open file for writing: ". Changing a shipped text means changing this
// table too.
TEST(DefaultData, LanguageHasEveryTextOfThePackage) {
    std::vector<LanguageTexts> languages;
    DataError error;
    ASSERT_TRUE(ParseLanguageFile(ReadDefault(L"qklng.dat"), &languages, &error))
        << error.line << ": " << std::string(error.problem.begin(), error.problem.end());
    const LanguageTexts *english = ChooseLanguage(languages, 1033, L"English");
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->id, 1033);
    const wchar_t *expected[][2] = {
        {L"Next", L"&Next >"},
        {L"Back", L"< &Back"},
        {L"Cancel", L"Cancel"},
        {L"Close", L"&Close"},
        {L"Browse", L"B&rowse..."},
        {L"WizReadmeTitle", L"Readme Information"},
        {L"WizReadmeDesc", L"Please read the following important information:"},
        {L"BrowseFolders",
         L"Please select the destination folder where the package should extract the files:"},
        {L"WizDirTitle", L"Destination Folder for Files"},
        {L"AskBrowseFolders", L"Please select the destination folder:"},
        {L"FolderWarning", L"You must specify a destination folder before continuing!"},
        {L"Extracting", L"Extracting %EXTNAME%..."},
        {L"ErrorUnpacking", L"An unexpected error occurred while unpacking file(s). Error code:"},
        {L"askcancelext", L"Do you really want to abort the extraction process?"},
        {L"Location", L"Location:"},
        {L"Bytes", L"bytes"},
        {L"Modified", L"modified:"},
        {L"errorcreatefile", L"Cannot open file for writing: "},
        {L"errorwritefile", L"Cannot write data to file: "},
        {L"Confirmreplace", L"Confirm File Replace"},
        {L"Confirmreplaceintro",
         L"There is already a file with the same name in the destination folder"},
        {L"Confirmreplaceask", L"Would you like to replace the existing file"},
        {L"Confirmreplaceaskn", L"with this one?"},
        {L"Overwriteit", L"Yes, overwrite it"},
        {L"Skipit", L"No, skip it"},
        {L"Stop", L"S&top"},
        {L"Dothisconflicts", L"Do this for all conflicts"},
    };
    for (auto &e : expected) {
        // The table keeps the keys in readable spelling, while the map holds them in lower case.
        auto it = english->texts.find(AsciiLower(e[0]));
        // Without this stop the next line would dereference the end iterator. Copying wide
        // characters one by one into a narrow string works for the message because the keys are
        // plain ASCII.
        ASSERT_NE(it, english->texts.end())
            << "missing key " << std::string(e[0], e[0] + wcslen(e[0]));
        EXPECT_EQ(it->second, e[1]) << std::string(e[0], e[0] + wcslen(e[0]));
    }
    // For these keys only their presence is required; their wording may change without touching
    // the test.
    for (const wchar_t *own :
         {L"errorunsafename", L"HelpText", L"ErrorDataFile", L"ErrorTextFile", L"WelcomeTitle",
          L"WizFinalTitle", L"WizExtractTitle", L"WizExtractDesc"}) {
        EXPECT_TRUE(english->texts.count(AsciiLower(own))) << std::string(own, own + wcslen(own));
    }
}

// Ties each dialog's ids to the kind of control behind them. The same id means different things on
// different dialogs: 6 is a checkbox on dlgwizfinal and a label on dlgoverwrite. Position, text
// and further controls are left open, so the layout can be edited freely as long as these pairs
// remain.
TEST(DefaultData, EveryPageHasItsControls) {
    std::vector<DialogDef> dialogs;
    DataError error;
    ASSERT_TRUE(ParseDialogFile(ReadDefault(L"qkdlg.dat"), &dialogs, &error))
        << error.line << ": " << std::string(error.problem.begin(), error.problem.end());
    struct Wanted {
        const wchar_t *dialog;
        std::vector<std::pair<int, ControlKind>> controls;
    } wanted[] = {
        {L"dlgwizwelc",
         {{1, ControlKind::kButton}, {2, ControlKind::kButton}, {3, ControlKind::kButton}}},
        {L"dlgwizreadme",
         {{1, ControlKind::kButton},
          {2, ControlKind::kButton},
          {3, ControlKind::kButton},
          {20, ControlKind::kMarkdown}}},
        {L"dlgwizseldir",
         {{1, ControlKind::kButton},
          {2, ControlKind::kButton},
          {3, ControlKind::kButton},
          {20, ControlKind::kEdit},
          {21, ControlKind::kButton}}},
        {L"dlgwizprogress",
         {{1, ControlKind::kButton},
          {2, ControlKind::kButton},
          {3, ControlKind::kButton},
          {20, ControlKind::kProgress},
          {21, ControlKind::kLabel}}},
        {L"dlgwizfinal",
         {{1, ControlKind::kButton},
          {2, ControlKind::kButton},
          {3, ControlKind::kButton},
          {6, ControlKind::kCheckbox},
          {7, ControlKind::kCheckbox}}},
        {L"dlgoverwrite",
         {{4, ControlKind::kLabel},
          {5, ControlKind::kLabel},
          {6, ControlKind::kLabel},
          {7, ControlKind::kLabel},
          {8, ControlKind::kLabel},
          {9, ControlKind::kLabel},
          {10, ControlKind::kButton},
          {11, ControlKind::kButton},
          {0, ControlKind::kButton},
          {12, ControlKind::kCheckbox}}},
    };
    for (const Wanted &w : wanted) {
        const DialogDef *d = FindDialog(dialogs, w.dialog);
        ASSERT_NE(d, nullptr) << std::string(w.dialog, w.dialog + wcslen(w.dialog));
        for (auto &c : w.controls) {
            // Looks through all controls because their order in the file does not matter. Id and
            // kind must match on the same control; an id 20 of another kind does not count.
            bool found = false;
            for (const ControlDef &control : d->controls) {
                found = found || (control.id == c.first && control.kind == c.second);
            }
            EXPECT_TRUE(found) << std::string(w.dialog, w.dialog + wcslen(w.dialog)) << " id "
                               << c.first;
        }
    }
    // Needs no null check, as the loop above has already stopped the test if dlgoverwrite is
    // absent.
    const DialogDef *overwrite = FindDialog(dialogs, L"dlgoverwrite");
    for (const ControlDef &control : overwrite->controls) {
        // This loop would pass without checking anything if there were no control 10; that one
        // exists is proved by the table above.
        if (control.id == 10) {
            EXPECT_TRUE(control.flags & kFlagDefault);
        }
    }
}

// The shipped rules file must be readable and valid, yet contain no rule, so a package without
// rules of its own treats every file alike.
TEST(DefaultData, FileRulesAreEmpty) {
    std::vector<FileRule> rules;
    DataError error;
    EXPECT_TRUE(ParseFileRules(ReadDefault(L"qkfprop.dat"), &rules, &error));
    EXPECT_TRUE(rules.empty());
}

}  // namespace
