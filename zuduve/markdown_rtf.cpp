/*
 * Turns Markdown into RTF by letting md4c parse the text and answering its callbacks. The
 * callbacks share one Converter: entering and leaving blocks and spans mostly changes its state,
 * and text is written in small groups that spell out the format this state calls for. Paragraphs
 * open only when something needs them, while code blocks are collected and written at their end.
 * Converter::position must advance by exactly what the control will hold for the output, because
 * link ranges and column widths are measured with it. MarkdownToRtf writes the header, runs the
 * parser and closes the document.
 */
#include "markdown_rtf.h"

#include <md4c.h>

#include <cstdint>
#include <cstring>

namespace {

// Sizes in half-points, distances in twips.
constexpr int kBodySize = 18;
// Indexed by heading level minus one: level 1 gives 32 half-points, which is 16 points.
constexpr int kHeadingSizes[6] = {32, 26, 22, 20, 18, 18};
constexpr int kRuleSize = 12;
constexpr int kIndentStep = 360;
constexpr int kParagraphSpace = 120;
constexpr int kTightItemSpace = 30;
constexpr int kHeadingSpaceBefore = 180;
constexpr int kHeadingSpaceAfter = 80;
// A rough average glyph width at 9 points, for the tab stops of table columns.
constexpr int kTableCharTwips = 110;
constexpr int kTableColumnGap = 360;
// A rule is a short centred line of em dashes: RichEdit keeps paragraph
// borders but does not draw them, and the control's width is not known here.
constexpr int kRuleDashes = 30;

constexpr char32_t kReplacementChar = 0xFFFD;

// Indexes into the colour table written by AppendHeader.
enum ColorIndex {
    // Counting starts at 1 because the colour table begins with an empty entry 0. The order must
    // match the list in AppendHeader.
    kColorText = 1,
    kColorLink = 2,
    kColorMuted = 3,
    kColorCode = 4,
    kColorCodeBack = 5
};

const char *const kDefaultTextFont = "Segoe UI";
const char *const kDefaultCodeFont = "Consolas";

// One open list; the innermost is at the back of Converter::lists. The number and delimiter matter
// only for ordered lists.
struct ListLevel {
    bool ordered;
    bool tight;
    unsigned next;
    char delimiter;
};

// A link whose end has not been reached; start is the value of position just before its text.
struct OpenLink {
    long start;
    std::wstring url;
};

// The state of one conversion. Spans and quotes are counters rather than flags, so that with
// strong inside strong the inner end only lowers the count from 2 to 1 and the text stays bold.
struct Converter {
    std::string out;
    long position = 0;  // UTF-16 units of text written so far
    std::vector<RtfLink> links;
    std::vector<OpenLink> openLinks;
    std::vector<ListLevel> lists;
    int quoteDepth = 0;
    int strong = 0;
    int emphasis = 0;
    int strike = 0;
    int codeSpan = 0;
    int image = 0;
    unsigned heading = 0;
    bool codeBlock = false;
    std::string codeText;
    bool paragraphOpen = false;
    // Set from the start of a list item until its first paragraph writes itemMarker. There is room
    // for one waiting marker only.
    bool itemMarkerPending = false;
    std::string itemMarker;
    // Asks the next paragraph for space above it, after a tight list or a table whose own lines
    // leave little or none below.
    bool spaceBeforeNext = false;
    // Tables: the tab stops are only known at the table's end, so each row's
    // paragraph records where they go.
    bool inTable = false;
    bool tableHeaderCell = false;
    unsigned cellIndex = 0;
    long cellStart = 0;
    // Byte offsets into out, in rising order. Nothing may be inserted before them until
    // FinishTable has used them.
    std::vector<size_t> rowStops;
    // The widest cell of each column so far, in UTF-16 units.
    std::vector<long> columnWidths;
};

// Decodes one UTF-8 sequence at text[*i], advancing *i; malformed input
// (overlong forms, surrogates, cut sequences) gives U+FFFD for one byte.
char32_t NextCodePoint(const char *text, size_t size, size_t *i) {
    const unsigned char lead = static_cast<unsigned char>(text[*i]);
    if (lead < 0x80) {
        ++*i;
        return lead;
    }
    // A lead byte has a form when lead & mask equals bits. The payload mask keeps its data bits,
    // extra counts the bytes that follow, and minimum is the smallest code point allowed at that
    // length.
    struct Form {
        unsigned char mask, bits, payload;
        int extra;
        char32_t minimum;
    };
    static const Form kForms[] = {
        {0xE0, 0xC0, 0x1F, 1, 0x80}, {0xF0, 0xE0, 0x0F, 2, 0x800}, {0xF8, 0xF0, 0x07, 3, 0x10000}};
    const Form *form = nullptr;
    for (const Form &candidate : kForms) {
        if ((lead & candidate.mask) == candidate.bits) {
            form = &candidate;
            break;
        }
    }
    if (form == nullptr) {
        ++*i;
        return kReplacementChar;
    }
    const int extra = form->extra;
    const char32_t minimum = form->minimum;
    char32_t cp = lead & form->payload;
    // The sequence needs extra + 1 bytes, counting the lead. With one byte left and extra at 1,
    // the test 1 <= 1 holds and the cut sequence is replaced without reading past the end.
    if (size - *i <= static_cast<size_t>(extra)) {
        ++*i;
        return kReplacementChar;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[*i + k]);
        if ((next & 0xC0) != 0x80) {
            ++*i;
            return kReplacementChar;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // The bytes C0 80 decode to 0, which is below the minimum 0x80. Only the lead is skipped, so
    // the 80 is looked at again and the pair gives two U+FFFD.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++*i;
        return kReplacementChar;
    }
    *i += extra + 1;
    return cp;
}

void AppendUtf16Unit(std::string &out, unsigned unit) {
    // RTF reads \u as a signed 16-bit number.
    out += "\\u";
    out += std::to_string(static_cast<int16_t>(unit));
    out += '?';
}

// Appends one character as RTF and returns how many UTF-16 units the
// control will hold for it.
long AppendChar(std::string &out, char32_t cp) {
    if (cp == '\\' || cp == '{' || cp == '}') {
        out += '\\';
        out += static_cast<char>(cp);
        return 1;
    }
    if (cp == '\t') {
        out += "\\tab ";
        return 1;
    }
    // Control characters, line ends among them, write nothing and count as nothing, which keeps
    // position in step with the control.
    if (cp < 0x20 || cp == 0x7F) {
        return 0;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x10000) {
        AppendUtf16Unit(out, static_cast<unsigned>(cp));
        return 1;
    }
    // For U+1F600 v is 0xF600: the upper bits 0x3D give 0xD83D and the lower ten bits 0x200 give
    // 0xDE00. Both halves count in the control, hence the 2.
    const char32_t v = cp - 0x10000;
    AppendUtf16Unit(out, 0xD800 + static_cast<unsigned>(v >> 10));
    AppendUtf16Unit(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    return 2;
}

// The returned units must be added to position when the text belongs to the page; AppendHeader
// ignores them because font names are not shown.
long AppendEscaped(std::string &out, const char *text, size_t size) {
    long units = 0;
    size_t i = 0;
    while (i < size) {
        units += AppendChar(out, NextCodePoint(text, size, &i));
    }
    return units;
}

// Builds UTF-16, which fits the 16-bit wchar_t of Windows; characters from 0x10000 up take two
// elements.
void AppendWide(std::wstring &out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<wchar_t>(cp);
        return;
    }
    const char32_t v = cp - 0x10000;
    out += static_cast<wchar_t>(0xD800 + (v >> 10));
    out += static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
}

void AppendUtf8AsWide(std::wstring &out, const char *text, size_t size) {
    size_t i = 0;
    while (i < size) {
        AppendWide(out, NextCodePoint(text, size, &i));
    }
}

struct NamedEntity {
    const char *name;
    char32_t cp;
};

// The entities people type in hand-written pages; others stay as written.
const NamedEntity kNamedEntities[] = {
    {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},     {"reg", 0xAE},     {"trade", 0x2122}, {"mdash", 0x2014},
    {"ndash", 0x2013}, {"hellip", 0x2026}, {"laquo", 0xAB},   {"raquo", 0xBB},   {"deg", 0xB0},
    {"times", 0xD7},   {"euro", 0x20AC},   {"bull", 0x2022},  {"middot", 0xB7},  {"shy", 0xAD},
    {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"para", 0xB6},
    {"sect", 0xA7},    {"micro", 0xB5},    {"plusmn", 0xB1},
};

// Decodes an entity as md4c reports it ("&amp;", "&#169;", "&#xA9;");
// returns 0 when it is not one we know.
char32_t DecodeEntity(const char *text, size_t size) {
    if (size < 3 || text[0] != '&' || text[size - 1] != ';') {
        return 0;
    }
    const char *body = text + 1;
    const size_t length = size - 2;
    if (body[0] == '#') {
        char32_t value = 0;
        // For "&#xA9;" the body is "#xA9" with length 4, so the digits start at 2; in "&#169;"
        // they start at 1. A reference without digits is left undecoded.
        const bool hex = length > 1 && (body[1] == 'x' || body[1] == 'X');
        size_t k = hex ? 2 : 1;
        if (k >= length) {
            return 0;
        }
        for (; k < length; ++k) {
            const char ch = body[k];
            int digit;
            if (ch >= '0' && ch <= '9') {
                digit = ch - '0';
            } else if (hex && ch >= 'a' && ch <= 'f') {
                digit = ch - 'a' + 10;
            } else if (hex && ch >= 'A' && ch <= 'F') {
                digit = ch - 'A' + 10;
            } else {
                return 0;
            }
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
            // Tested after each digit, so the value cannot overflow however long the reference is:
            // the largest step is 0x10FFFF * 16 + 15.
            if (value > 0x10FFFF) {
                return kReplacementChar;
            }
        }
        // "&#0;" also becomes U+FFFD, which leaves the return value 0 free to mean an unknown
        // entity.
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) {
            return kReplacementChar;
        }
        return value;
    }
    for (const NamedEntity &entity : kNamedEntities) {
        // The body has no NUL at its end, so the lengths must agree before the bytes are compared.
        // Case counts: "&AMP;" is not found.
        if (std::strlen(entity.name) == length && std::memcmp(entity.name, body, length) == 0) {
            return entity.cp;
        }
    }
    return 0;
}

// Joins the pieces md4c cuts an attribute into, decoding the entities among them. An attribute
// without text gives an empty string.
std::wstring AttributeToWide(const MD_ATTRIBUTE &attribute) {
    std::wstring result;
    if (attribute.text == nullptr || attribute.substr_offsets == nullptr) {
        return result;
    }
    // md4c ends the offsets with one equal to the size; this stops the loop and makes reading
    // entry k + 1 valid.
    for (int k = 0; attribute.substr_offsets[k] < attribute.size; ++k) {
        const MD_OFFSET begin = attribute.substr_offsets[k];
        const MD_OFFSET end = attribute.substr_offsets[k + 1];
        const char *piece = attribute.text + begin;
        const size_t size = end - begin;
        switch (attribute.substr_types[k]) {
            case MD_TEXT_NULLCHAR:
                AppendWide(result, kReplacementChar);
                break;
            case MD_TEXT_ENTITY: {
                const char32_t cp = DecodeEntity(piece, size);
                if (cp != 0) {
                    AppendWide(result, cp);
                } else {
                    AppendUtf8AsWide(result, piece, size);
                }
                break;
            }
            default:
                AppendUtf8AsWide(result, piece, size);
                break;
        }
    }
    return result;
}

// Writes no delimiter after the number. The caller must follow with a space, a backslash or a
// brace, or digits of the text would join the number.
void AppendNumberWord(std::string &out, const char *word, long value) {
    out += '\\';
    out += word;
    out += std::to_string(value);
}

// Each open list and each quote adds one step: two lists inside one quote give 3 * 360 = 1080
// twips.
int LeftIndent(const Converter &c, int extraLevels) {
    return (static_cast<int>(c.lists.size()) + c.quoteDepth + extraLevels) * kIndentStep;
}

int CurrentFontSize(const Converter &c) {
    if (c.heading >= 1 && c.heading <= 6) {
        return kHeadingSizes[c.heading - 1];
    }
    return kBodySize;
}

// Every run states its whole format from \plain: Wine's RichEdit keeps
// character formatting across the end of a group.
void AppendCharFormat(Converter &c, bool code) {
    c.out += code ? "\\plain\\f1" : "\\plain\\f0";
    AppendNumberWord(c.out, "fs", CurrentFontSize(c));
    if (c.strong > 0 || c.heading > 0 || c.tableHeaderCell) {
        c.out += "\\b";
    }
    if (c.emphasis > 0 || c.image > 0) {
        c.out += "\\i";
    }
    if (c.strike > 0) {
        c.out += "\\strike";
    }
    int color = kColorText;
    // The first match decides the colour: link, then code, then quote. Code inside a link is
    // therefore in the link colour but keeps its highlight.
    if (!c.openLinks.empty()) {
        c.out += "\\ul";
        color = kColorLink;
    } else if (code) {
        color = kColorCode;
    } else if (c.quoteDepth > 0) {
        color = kColorMuted;
    }
    AppendNumberWord(c.out, "cf", color);
    if (code) {
        AppendNumberWord(c.out, "highlight", kColorCodeBack);
    }
    // This space ends the last control word and is swallowed by the reader, so it adds nothing to
    // position.
    c.out += ' ';
}

void AppendGroup(Converter &c, const char *text, size_t size, bool code) {
    c.out += '{';
    AppendCharFormat(c, code);
    c.position += AppendEscaped(c.out, text, size);
    c.out += '}';
}

// Paragraphs open when their first text arrives, so that empty blocks leave
// nothing behind and a list item's marker lands in its first paragraph.
void OpenParagraph(Converter &c, int spaceAfter = -1, int extraLevels = 0) {
    if (c.paragraphOpen) {
        return;
    }
    c.paragraphOpen = true;
    c.out += "\\pard";
    if (c.inTable) {
        // Remembers the place right behind \pard, where FinishTable later puts the tab stops of
        // this row.
        c.rowStops.push_back(c.out.size());
    }
    const int left = LeftIndent(c, extraLevels);
    const bool marker = c.itemMarkerPending;
    if (left > 0) {
        AppendNumberWord(c.out, "li", left);
    }
    // A hanging indent: at one level li is 360 and fi is -360, so the marker stands at 0 and the
    // tab after it leads to the stop at 360, where wrapped lines start too.
    if (marker) {
        AppendNumberWord(c.out, "fi", -kIndentStep);
        AppendNumberWord(c.out, "tx", left);
    }
    int before = 0;
    if (spaceAfter < 0) {
        if (c.heading > 0) {
            before = c.position > 0 ? kHeadingSpaceBefore : 0;
            spaceAfter = kHeadingSpaceAfter;
        } else if (c.inTable) {
            spaceAfter = 0;
        } else if (!c.lists.empty() && c.lists.back().tight) {
            spaceAfter = kTightItemSpace;
        } else {
            spaceAfter = kParagraphSpace;
        }
    }
    // Takes the larger of the two distances instead of adding them. At position 0 nothing stands
    // above, so the top of the page gets no gap.
    if (c.spaceBeforeNext && c.position > 0) {
        before = before > kParagraphSpace ? before : kParagraphSpace;
    }
    c.spaceBeforeNext = false;
    if (before > 0) {
        AppendNumberWord(c.out, "sb", before);
    }
    AppendNumberWord(c.out, "sa", spaceAfter);
    if (c.heading > 0) {
        c.out += "\\keepn";
    }
    c.out += ' ';
    // The marker has its own group with the body format, so an item that starts with bold text or
    // a heading does not change the marker.
    if (marker) {
        c.itemMarkerPending = false;
        c.out += "{\\plain\\f0";
        AppendNumberWord(c.out, "fs", kBodySize);
        AppendNumberWord(c.out, "cf", kColorText);
        c.out += ' ';
        c.position += AppendEscaped(c.out, c.itemMarker.data(), c.itemMarker.size());
        c.out += "\\tab}";
        // The tab after the marker is one character in the control.
        c.position += 1;
    }
}

// Calling it with no paragraph open does nothing, which lets the block callbacks call it at every
// boundary.
void CloseParagraph(Converter &c) {
    if (!c.paragraphOpen) {
        return;
    }
    c.paragraphOpen = false;
    c.out += "\\par\n";
    c.position += 1;
}

void EmitText(Converter &c, const char *text, size_t size, bool code) {
    if (size == 0) {
        return;
    }
    OpenParagraph(c);
    AppendGroup(c, text, size, code);
}

// Encodes the character as UTF-8 again so that it takes the same path as other text, with its
// escaping and counting: 0x20AC becomes E2 82 AC.
void EmitCodePoint(Converter &c, char32_t cp) {
    char utf8[4];
    size_t size = 0;
    if (cp < 0x80) {
        utf8[size++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        utf8[size++] = static_cast<char>(0xC0 | (cp >> 6));
        utf8[size++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        utf8[size++] = static_cast<char>(0xE0 | (cp >> 12));
        utf8[size++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        utf8[size++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        utf8[size++] = static_cast<char>(0xF0 | (cp >> 18));
        utf8[size++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        utf8[size++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        utf8[size++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    EmitText(c, utf8, size, c.codeSpan > 0);
}

// Advances the list's number, so it must be called once per item: a list starting at 3 with ')'
// gives "3)" and then "4)". The depth counts open lists of both kinds.
std::string ItemMarker(ListLevel &list, size_t depth) {
    if (!list.ordered) {
        // Bullet, then en dash for nested levels: both exist in every UI font.
        return depth <= 1 ? "\xE2\x80\xA2" : "\xE2\x80\x93";
    }
    std::string marker = std::to_string(list.next) + list.delimiter;
    ++list.next;
    return marker;
}

// Writes each collected line as its own paragraph, one step further in. "a\n\nb\n" gives "a", an
// empty line and "b", with space only below the last.
void EmitCodeBlock(Converter &c) {
    std::string &text = c.codeText;
    // The final line end closes the last line; kept, it would add an empty paragraph.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    size_t begin = 0;
    while (true) {
        size_t end = text.find('\n', begin);
        const bool last = end == std::string::npos;
        if (last) {
            end = text.size();
        }
        size_t lineEnd = end;
        // Drops the CR of a CRLF line end; an empty line must not look back before its own start.
        if (lineEnd > begin && text[lineEnd - 1] == '\r') {
            --lineEnd;
        }
        OpenParagraph(c, last ? kParagraphSpace : 0, 1);
        if (lineEnd > begin) {
            AppendGroup(c, text.data() + begin, lineEnd - begin, true);
        } else {
            // An empty line keeps the code font's height.
            c.out += "{\\plain\\f1";
            AppendNumberWord(c.out, "fs", kBodySize);
            c.out += '}';
        }
        CloseParagraph(c);
        if (last) {
            break;
        }
        begin = end + 1;
    }
    text.clear();
}

// Writes its paragraph directly and leaves paragraphOpen alone, so it counts the dashes and the
// paragraph end itself: 31 units.
void EmitRule(Converter &c) {
    CloseParagraph(c);
    c.out += "\\pard\\qc";
    AppendNumberWord(c.out, "sb", kParagraphSpace / 2);
    AppendNumberWord(c.out, "sa", kParagraphSpace);
    c.out += "{\\plain\\f0";
    AppendNumberWord(c.out, "fs", kRuleSize);
    AppendNumberWord(c.out, "cf", kColorMuted);
    c.out += ' ';
    for (int k = 0; k < kRuleDashes; ++k) {
        c.position += AppendChar(c.out, 0x2014);
    }
    c.out += "}\\par\n";
    c.position += 1;
}

// Turns the widths into stops, one fewer than the columns since the first starts at the indent.
// Without indent, widths 5, 8 and 3 give 5 * 110 + 360 = 910 and 910 + 8 * 110 + 360 = 2150. The
// stops are not text, so position stays.
void FinishTable(Converter &c) {
    std::string stops;
    long x = LeftIndent(c, 0);
    for (size_t k = 0; k + 1 < c.columnWidths.size(); ++k) {
        x += c.columnWidths[k] * kTableCharTwips + kTableColumnGap;
        AppendNumberWord(stops, "tx", x);
    }
    // Goes from the last row to the first, because an insertion shifts everything behind it and
    // would make later offsets wrong.
    for (size_t k = c.rowStops.size(); k-- > 0;) {
        c.out.insert(c.rowStops[k], stops);
    }
    c.rowStops.clear();
    c.columnWidths.clear();
    c.inTable = false;
    c.spaceBeforeNext = true;
}

// Returns 0 as the other callbacks do; another value would make md4c stop parsing.
int EnterBlock(MD_BLOCKTYPE type, void *detail, void *userdata) {
    Converter &c = *static_cast<Converter *>(userdata);
    switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            CloseParagraph(c);
            ++c.quoteDepth;
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
            // The item holds a nested list before any text. Its marker must be written now, since
            // the first nested item would overwrite it.
            if (c.itemMarkerPending) {
                OpenParagraph(c);
            }
            CloseParagraph(c);
            ListLevel level{};
            if (type == MD_BLOCK_UL) {
                level.tight = static_cast<MD_BLOCK_UL_DETAIL *>(detail)->is_tight != 0;
            } else {
                const auto *ol = static_cast<MD_BLOCK_OL_DETAIL *>(detail);
                level.ordered = true;
                level.tight = ol->is_tight != 0;
                level.next = ol->start;
                level.delimiter = ol->mark_delimiter == ')' ? ')' : '.';
            }
            c.lists.push_back(level);
            break;
        }
        case MD_BLOCK_LI:
            CloseParagraph(c);
            if (!c.lists.empty()) {
                c.itemMarker = ItemMarker(c.lists.back(), c.lists.size());
                c.itemMarkerPending = true;
            }
            break;
        case MD_BLOCK_HR:
            EmitRule(c);
            break;
        case MD_BLOCK_H:
            CloseParagraph(c);
            c.heading = static_cast<MD_BLOCK_H_DETAIL *>(detail)->level;
            break;
        case MD_BLOCK_CODE:
            CloseParagraph(c);
            c.codeBlock = true;
            c.codeText.clear();
            break;
        case MD_BLOCK_TABLE: {
            // Gives a waiting marker a paragraph of its own before inTable is set. Otherwise it
            // would land in the first row, and its tab would shift the columns.
            if (c.itemMarkerPending) {
                OpenParagraph(c);
            }
            CloseParagraph(c);
            const auto *table = static_cast<MD_BLOCK_TABLE_DETAIL *>(detail);
            c.inTable = true;
            c.columnWidths.assign(table->col_count, 0);
            c.rowStops.clear();
            break;
        }
        case MD_BLOCK_TR:
            CloseParagraph(c);
            c.cellIndex = 0;
            // Opens the row at once, so that a row starting with an empty cell has its paragraph
            // before the first tab is written.
            OpenParagraph(c);
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            // The tab is counted before cellStart is taken, so it is not part of the cell's width.
            if (c.cellIndex > 0) {
                c.out += "\\tab ";
                c.position += 1;
            }
            c.tableHeaderCell = type == MD_BLOCK_TH;
            c.cellStart = c.position;
            break;
        default:  // paragraphs, raw HTML (shown as text), table sections
            CloseParagraph(c);
            break;
    }
    return 0;
}

int LeaveBlock(MD_BLOCKTYPE type, void *, void *userdata) {
    Converter &c = *static_cast<Converter *>(userdata);
    switch (type) {
        case MD_BLOCK_QUOTE:
            CloseParagraph(c);
            --c.quoteDepth;
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            CloseParagraph(c);
            if (!c.lists.empty()) {
                // A tight list's items sit close together; what follows the
                // whole list gets its distance back.
                const bool tight = c.lists.back().tight;
                c.lists.pop_back();
                // Only the end of the outermost list asks for the gap; a nested list is followed
                // by more of the list around it. Loose lists already have the full space below
                // their paragraphs.
                if (c.lists.empty() && tight) {
                    c.spaceBeforeNext = true;
                }
            }
            break;
        case MD_BLOCK_LI:
            // An item without content still shows its marker.
            if (c.itemMarkerPending) {
                OpenParagraph(c);
            }
            CloseParagraph(c);
            break;
        case MD_BLOCK_H:
            CloseParagraph(c);
            c.heading = 0;
            break;
        case MD_BLOCK_CODE:
            // Text has only collected the block's content until now; here it is written in one go.
            c.codeBlock = false;
            EmitCodeBlock(c);
            break;
        case MD_BLOCK_TABLE:
            CloseParagraph(c);
            FinishTable(c);
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            // The guard keeps a cell beyond the announced column count from writing outside
            // columnWidths.
            if (c.cellIndex < c.columnWidths.size()) {
                const long width = c.position - c.cellStart;
                if (width > c.columnWidths[c.cellIndex]) {
                    c.columnWidths[c.cellIndex] = width;
                }
            }
            ++c.cellIndex;
            c.tableHeaderCell = false;
            break;
        default:
            CloseParagraph(c);
            break;
    }
    return 0;
}

int EnterSpan(MD_SPANTYPE type, void *detail, void *userdata) {
    Converter &c = *static_cast<Converter *>(userdata);
    switch (type) {
        case MD_SPAN_EM:
            ++c.emphasis;
            break;
        case MD_SPAN_STRONG:
            ++c.strong;
            break;
        case MD_SPAN_DEL:
            ++c.strike;
            break;
        case MD_SPAN_CODE:
            ++c.codeSpan;
            break;
        case MD_SPAN_IMG:
            ++c.image;
            break;
        case MD_SPAN_A:
            // The paragraph (and a list item's marker) comes before the link.
            OpenParagraph(c);
            c.openLinks.push_back(
                {c.position, AttributeToWide(static_cast<MD_SPAN_A_DETAIL *>(detail)->href)});
            break;
        default:
            break;
    }
    return 0;
}

int LeaveSpan(MD_SPANTYPE type, void *, void *userdata) {
    Converter &c = *static_cast<Converter *>(userdata);
    switch (type) {
        case MD_SPAN_EM:
            --c.emphasis;
            break;
        case MD_SPAN_STRONG:
            --c.strong;
            break;
        case MD_SPAN_DEL:
            --c.strike;
            break;
        case MD_SPAN_CODE:
            --c.codeSpan;
            break;
        case MD_SPAN_IMG:
            --c.image;
            break;
        case MD_SPAN_A:
            if (!c.openLinks.empty()) {
                OpenLink link = std::move(c.openLinks.back());
                c.openLinks.pop_back();
                // A link that shows nothing or leads nowhere is not reported. The length is the
                // distance position has moved since the link began.
                if (c.position > link.start && !link.url.empty()) {
                    c.links.push_back({link.start, c.position - link.start, std::move(link.url)});
                }
            }
            break;
        default:
            break;
    }
    return 0;
}

int Text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *userdata) {
    Converter &c = *static_cast<Converter *>(userdata);
    // Code content can arrive in several calls, and only the whole text shows which line is the
    // last, so it is stored unformatted.
    if (c.codeBlock) {
        c.codeText.append(text, size);
        return 0;
    }
    switch (type) {
        case MD_TEXT_NULLCHAR:
            EmitCodePoint(c, kReplacementChar);
            break;
        case MD_TEXT_BR:
            // A forced break stays inside the paragraph, which must be open for it, and counts as
            // one character.
            OpenParagraph(c);
            c.out += "\\line ";
            c.position += 1;
            break;
        case MD_TEXT_SOFTBR:
            // A line end within a paragraph becomes a space, or the words on both sides would run
            // together.
            EmitText(c, " ", 1, c.codeSpan > 0);
            break;
        case MD_TEXT_ENTITY: {
            const char32_t cp = DecodeEntity(text, size);
            if (cp != 0) {
                EmitCodePoint(c, cp);
            } else {
                EmitText(c, text, size, false);
            }
            break;
        }
        case MD_TEXT_CODE:
            EmitText(c, text, size, true);
            break;
        default:
            EmitText(c, text, size, c.codeSpan > 0);
            break;
    }
    return 0;
}

void AppendHeader(std::string &out, const RtfFonts &fonts) {
    const std::string &text = fonts.text.empty() ? std::string(kDefaultTextFont) : fonts.text;
    const std::string &code = fonts.code.empty() ? std::string(kDefaultCodeFont) : fonts.code;
    out += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss\\fcharset0 ";
    AppendEscaped(out, text.data(), text.size());
    out += ";}{\\f1\\fmodern\\fcharset0 ";
    AppendEscaped(out, code.data(), code.size());
    out +=
        ";}}\n{\\colortbl;\\red0\\green0\\blue0;\\red0\\green102\\blue204;"
        "\\red110\\green110\\blue110;\\red150\\green30\\blue30;\\red242\\green242\\blue242;}\n";
    out += "\\viewkind4\\f0";
    AppendNumberWord(out, "fs", kBodySize);
    out += '\n';
}

// What the page shows when the parser gives up (it only does so when out of
// memory): the text as it stands, one paragraph per line.
void EmitPlainText(Converter &c, const char *utf8, size_t length) {
    // A blank line gives an empty paragraph, while a line end at the very end of the text adds
    // none.
    size_t begin = 0;
    while (begin < length) {
        size_t end = begin;
        while (end < length && utf8[end] != '\n') {
            ++end;
        }
        OpenParagraph(c);
        AppendGroup(c, utf8 + begin, end - begin, false);
        CloseParagraph(c);
        begin = end + 1;
    }
}

}  // namespace

std::string MarkdownToRtf(const char *utf8, size_t length, const RtfFonts &fonts,
                          std::vector<RtfLink> *links) {
    Converter c;
    AppendHeader(c.out, fonts);
    // Marks the end of the header, so that the fallback below can keep it and drop everything
    // after it.
    const size_t headerSize = c.out.size();
    if (utf8 != nullptr && length > 0) {
        MD_PARSER parser{};
        parser.abi_version = 0;
        parser.flags =
            MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_NOHTML;
        parser.enter_block = EnterBlock;
        parser.leave_block = LeaveBlock;
        parser.enter_span = EnterSpan;
        parser.leave_span = LeaveSpan;
        parser.text = Text;
        // MD_SIZE is narrower than a 64-bit size_t; a longer text is cut here rather than having
        // its length wrap round.
        const MD_SIZE size = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<MD_SIZE>(length);
        // md4c reads one byte past a document that ends in digits (an
        // ordered-list mark it looks behind): the copy ends in a NUL there.
        const std::string text(utf8, size);
        if (md_parse(text.c_str(), size, &parser, &c) != 0) {
            // Starts from a fresh Converter, so half-written groups, open lists and links
            // collected before the failure do not reach the result.
            Converter plain;
            plain.out.assign(c.out, 0, headerSize);
            EmitPlainText(plain, utf8, size);
            c = std::move(plain);
        }
        CloseParagraph(c);
    }
    // Closes the group opened by "{\rtf1" in the header; this also makes the document complete
    // when there was no text.
    c.out += "}\n";
    if (links != nullptr) {
        *links = std::move(c.links);
    }
    return c.out;
}

std::string MarkdownToRtf(const char *utf8, size_t length) {
    return MarkdownToRtf(utf8, length, RtfFonts{}, nullptr);
}
