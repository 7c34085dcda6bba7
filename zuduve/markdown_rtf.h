// Markdown pages of the wizard, turned into RTF for a RichEdit control.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A link of the converted document: its shown text occupies `length` UTF-16
// units from character position `start` of the control's text (paragraph
// ends count one), and it leads to `url` (entities decoded; md4c gives bare
// www. and e-mail links their http:// or mailto: prefix).
struct RtfLink {
    long start;
    long length;
    std::wstring url;
};

// Fonts of the document; the defaults are used when a name is empty.
struct RtfFonts {
    std::string text;  // "Segoe UI"
    std::string code;  // "Consolas"
};

// Converts UTF-8 Markdown (CommonMark with tables, strikethrough and bare
// URL links) to a complete RTF document. The result is 7-bit ASCII: every
// character outside ASCII travels as a \uN? escape (UTF-16 code units, so
// characters beyond the BMP become a surrogate pair), and \ { } are escaped.
//
// What the pages show: headings larger and bold, paragraphs with spacing,
// emphasis, strong, strikethrough, inline code and code blocks in a
// monospace font, bullet and numbered lists (nested, indented), links as
// blue underlined text, horizontal rules, tables as tab-separated lines
// with a bold header row, block quotes indented. Raw HTML is shown as text;
// images are shown by their alternative text. Text is 9 points.
//
// Invalid UTF-8 bytes become U+FFFD; a null pointer or zero length gives an
// empty but valid document. Never fails.
std::string MarkdownToRtf(const char *utf8, size_t length);

// Same, with chosen fonts; when `links` is not null it receives every link
// in document order, so that the view can mark them (CFE_LINK) and map a
// click back to its URL.
std::string MarkdownToRtf(const char *utf8, size_t length, const RtfFonts &fonts,
                          std::vector<RtfLink> *links);
