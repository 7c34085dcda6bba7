/*
 * Converts short Markdown samples with MarkdownToRtf and checks the RTF text and the recorded link
 * positions. Two tables drive the parameterised tests: one lists fragments that must or must not
 * occur, the other the links expected with start, length and URL. The single tests cover empty
 * input, fonts and explicit lengths. Fragments are compared literally, so changing the order of
 * control words in the converter means changing the table too.
 */
#include "zuduve/markdown_rtf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Short form with the default fonts and no list for links.
std::string Convert(const std::string &markdown) {
    return MarkdownToRtf(markdown.data(), markdown.size());
}

// Braces that are not escaped must pair up, or RichEdit drops the rest.
bool BracesBalanced(const std::string &rtf) {
    // Counts the open groups; the text is balanced if the count never drops below zero and ends at
    // zero.
    int depth = 0;
    for (size_t k = 0; k < rtf.size(); ++k) {
        if (rtf[k] == '\\') {
            ++k;
            continue;
        }
        if (rtf[k] == '{') {
            ++depth;
        } else if (rtf[k] == '}' && --depth < 0) {
            // Returning at once matters for text like "}{", whose count would be back at zero by
            // the end.
            return false;
        }
    }
    return depth == 0;
}

// One row of the fragment table. The name becomes part of the test's name, so it must be unique
// and made of letters, digits and underscores.
struct FragmentCase {
    const char *name;
    std::string markdown;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// RTF writes a character as a signed 16-bit number followed by a substitute, here "?". Values
// above 32767 turn negative: U+FFFD is 65533 - 65536 = -3, and U+1F600 becomes the surrogates D83D
// and DE00, that is -10179 and -8704. Some inputs are split into two literals because a hex escape
// would otherwise take in the following letter, as in "\xFF" before "b".
const FragmentCase kFragmentCases[] = {
    {"heading1", "# Welcome\n", {"\\fs32\\b\\cf1 Welcome}\\par"}, {"#"}},
    {"heading2", "## Details\n", {"\\fs26\\b\\cf1 Details}"}, {"#"}},
    {"heading_then_text", "# A\n\nbody\n", {"\\keepn", "{\\plain\\f0\\fs18\\cf1 body}\\par"}, {}},
    {"emphasis", "*soft* and **hard**", {"\\i\\cf1 soft}", "\\b\\cf1 hard}"}, {"*"}},
    {"nested_emphasis", "***both***", {"\\b\\i\\cf1 both}"}, {"*"}},
    {"strikethrough", "~~old~~", {"\\strike\\cf1 old}"}, {"~"}},
    {"inline_code", "run `setup /S` now", {"{\\plain\\f1\\fs18\\cf4\\highlight5 setup /S}"}, {"`"}},
    {"code_block",
     "```\nfirst line\n\tindented {x}\n\nlast\n```\n",
     {"\\f1\\fs18\\cf4\\highlight5 first line}\\par", "    indented \\{x\\}}\\par",
      "{\\plain\\f1\\fs18}\\par", "\\sa120 {\\plain\\f1\\fs18\\cf4\\highlight5 last}\\par"},
     {"```"}},
    {"bullet_list",
     "- one\n- two\n",
     {"\\li360\\fi-360\\tx360", "\\u8226?\\tab}", "\\cf1 two}"},
     {"- "}},
    {"nested_list",
     "- outer\n  - inner\n",
     {"\\li720\\fi-360\\tx720", "\\u8211?\\tab}", "\\cf1 inner}"},
     {}},
    {"ordered_list", "3. third\n4. fourth\n", {"3.\\tab}", "4.\\tab}"}, {}},
    {"ordered_paren", "1) first\n", {"1)\\tab}"}, {}},
    {"loose_list_spacing", "- a\n\n- b\n", {"\\sa120"}, {}},
    {"link", "see [our site](https://example.com/)", {"\\ul\\cf2 our site}"}, {"](", "HYPERLINK"}},
    {"bare_url", "go to https://example.com now", {"\\ul\\cf2 https://example.com}"}, {}},
    {"escaped_specials",
     "braces {x} and back\\\\slash",
     {"\\{x\\}", "and back}", "{\\plain\\f0\\fs18\\cf1 \\\\}"},
     {}},
    {"markdown_escapes", "\\*not emphasis\\*", {"*", "not emphasis"}, {"\\i"}},
    {"latin",
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     {"Gr\\u252?\\u223?e"},
     {}},
    {"euro_bmp", "\xE2\x82\xAC 5", {"\\u8364? 5"}, {}},
    {"astral_surrogates", "\xF0\x9F\x98\x80", {"\\u-10179?\\u-8704?"}, {}},
    {"invalid_utf8",
     "a\xFF"
     "b\xC3",
     {"a\\u-3?b\\u-3?"},
     {}},
    {"overlong_utf8", "x\xC0\xAFy", {"x\\u-3?\\u-3?y"}, {"/"}},
    {"entities",
     "&copy; &amp; &#x41;&#66; &bogus;",
     {"\\u169?}", "\\cf1 &}", "\\cf1 A}", "\\cf1 B}", "&bogus;"},
     {"&amp;"}},
    {"rule", "above\n\n---\n\nbelow", {"\\qc", "\\u8212?\\u8212?"}, {"---"}},
    {"table",
     "| Name | Size |\n|------|-----:|\n| a.bin | 12 |\n",
     {"\\b\\cf1 Name}\\tab {\\plain\\f0\\fs18\\b\\cf1 Size}",
      "\\cf1 a.bin}\\tab {\\plain\\f0\\fs18\\cf1 12}", "\\tx"},
     {"|", "---"}},
    {"quote", "> quoted text", {"\\li360", "\\cf3 quoted text}"}, {">"}},
    {"hard_break", "line one  \nline two", {"\\line "}, {}},
    {"raw_html_as_text", "<b>bold?</b>", {"<b>bold?</b>"}, {"\\b\\"}},
    {"control_chars_dropped",
     "a\x01\x1F"
     "b",
     {"\\cf1 ab}"},
     {"\x01"}},
    {"image_alt_text", "![the logo](logo.png)", {"\\i\\cf1 the logo}"}, {"logo.png"}},
};

class MarkdownRtfFragments : public testing::TestWithParam<FragmentCase> {};

TEST_P(MarkdownRtfFragments, ConvertsToExpectedRtf) {
    const FragmentCase &c = GetParam();
    const std::string rtf = Convert(c.markdown);
    // rfind with position 0 can match at the start alone, so this tests for a prefix.
    ASSERT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << rtf;
    EXPECT_TRUE(BracesBalanced(rtf)) << rtf;
    // The bytes must be read as unsigned: with a signed char, values from 0x80 up would be
    // negative and pass the comparison.
    for (unsigned char ch : rtf) {
        ASSERT_LT(ch, 0x80) << "non-ASCII byte in " << rtf;
    }
    // The header holds no text, so absent fragments are checked in the body.
    const std::string body = rtf.substr(rtf.find("\\viewkind4"));
    for (const std::string &fragment : c.present) {
        // The message shows the body, since the failing fragment alone does not tell what was
        // produced instead.
        EXPECT_NE(body.find(fragment), std::string::npos) << "missing " << fragment << " in\n"
                                                          << body;
    }
    for (const std::string &fragment : c.absent) {
        EXPECT_EQ(body.find(fragment), std::string::npos) << "unexpected " << fragment << " in\n"
                                                          << body;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MarkdownRtfFragments, testing::ValuesIn(kFragmentCases),
                         [](const testing::TestParamInfo<FragmentCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(MarkdownRtfDocument, EmptyAndNullGiveAValidDocument) {
    // The last input is a null pointer with a length of 10: the pointer decides, and nothing may
    // be read through it.
    for (const std::string &rtf :
         {MarkdownToRtf(nullptr, 0), MarkdownToRtf("", 0), MarkdownToRtf(nullptr, 10)}) {
        EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
        EXPECT_TRUE(BracesBalanced(rtf));
        // This search would also find "\pard", so an empty document may contain neither a
        // paragraph end nor a paragraph reset.
        EXPECT_EQ(rtf.find("\\par"), std::string::npos);
    }
}

TEST(MarkdownRtfDocument, FontsAreChosenByTheCaller) {
    const std::string text = "x";
    const std::string chosen =
        MarkdownToRtf(text.data(), text.size(), {"Tahoma", "Courier New"}, nullptr);
    // Font 0 is the text font and font 1 the one for code, in the order the caller gives them.
    EXPECT_NE(chosen.find("\\f0\\fswiss\\fcharset0 Tahoma;"), std::string::npos);
    EXPECT_NE(chosen.find("\\f1\\fmodern\\fcharset0 Courier New;"), std::string::npos);
    const std::string defaults = Convert(text);
    EXPECT_NE(defaults.find("Segoe UI;"), std::string::npos);
    EXPECT_NE(defaults.find("Consolas;"), std::string::npos);
}

TEST(MarkdownRtfDocument, LengthIsHonouredWithoutTerminator) {
    // There is no terminating zero, and more text follows the two characters passed on. Reading
    // beyond the length would bring the "c" into the output.
    const char text[] = {'a', 'b', '*', '*', 'c'};
    const std::string rtf = MarkdownToRtf(text, 2);
    EXPECT_NE(rtf.find(" ab}"), std::string::npos);
    EXPECT_EQ(rtf.find("c}"), std::string::npos);
}

struct LinkCase {
    const char *name;
    std::string markdown;
    std::vector<RtfLink> links;
};

// Positions count what the control will hold: a paragraph end is one, a
// list marker and its tab two, a character beyond the BMP two.
const LinkCase kLinkCases[] = {
    {"plain", "[site](https://example.com/)", {{0, 4, L"https://example.com/"}}},
    {"after_heading", "# T\n\nsee www.example.com now", {{6, 15, L"http://www.example.com"}}},
    {"in_list",
     "- [a](mailto:x@y.z)\n- [bc](http://h/)",
     {{2, 1, L"mailto:x@y.z"}, {6, 2, L"http://h/"}}},
    {"email", "write to help@example.com", {{9, 16, L"mailto:help@example.com"}}},
    {"entity_in_url", "a &amp; [b](/x?a=1&amp;b=2)", {{4, 1, L"/x?a=1&b=2"}}},
    {"after_astral",
     "Gr\xC3\xBC\xC3\x9F"
     "e \xF0\x9F\x98\x80 [x](http://h)",
     {{9, 1, L"http://h"}}},
    {"styled_text", "[**bold** link](http://b)", {{0, 9, L"http://b"}}},
    {"after_table", "|a|b|\n|---|---|\n|1|2|\n\n[z](http://z)", {{8, 1, L"http://z"}}},
    {"after_code_block", "```\nab\n\ncd\n```\n[z](http://z)", {{7, 1, L"http://z"}}},
    {"empty_text_dropped", "[](http://nothing) x", {}},
};

class MarkdownRtfLinks : public testing::TestWithParam<LinkCase> {};

TEST_P(MarkdownRtfLinks, RecordsPositionsAndUrls) {
    const LinkCase &c = GetParam();
    std::vector<RtfLink> links;
    MarkdownToRtf(c.markdown.data(), c.markdown.size(), RtfFonts{}, &links);
    // Fatal on purpose: the loop indexes both lists by the same number and would run past the end
    // of the shorter one.
    ASSERT_EQ(links.size(), c.links.size());
    for (size_t k = 0; k < links.size(); ++k) {
        EXPECT_EQ(links[k].start, c.links[k].start) << k;
        EXPECT_EQ(links[k].length, c.links[k].length) << k;
        EXPECT_EQ(links[k].url, c.links[k].url) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MarkdownRtfLinks, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
