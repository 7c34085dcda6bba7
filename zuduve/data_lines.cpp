/*
 * Cuts UTF-8 text into numbered lines of words and reads integers from such words. SplitDataLines
 * converts the text, finds the line ends, drops blank and ';' lines and gives the others to
 * SplitOneLine, which collects the words and resolves escapes. The first bad line ends the work
 * with its number and a description in `error`, and the lines gathered before it stay in the list.
 */
#include "zuduve/data_lines.h"

#include <climits>

#include "zuduve/text_utf.h"

namespace {

// The carriage return makes CRLF files read like LF ones, and U+FEFF as a blank is what skips a
// byte-order mark before the first word.
bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == 0xFEFF;
}

bool SplitOneLine(const std::wstring &text, DataLine *line, DataError *error) {
    size_t i = 0;
    const size_t n = text.size();
    while (true) {
        while (i < n && IsBlank(text[i])) {
            ++i;
        }
        if (i >= n) {
            return true;
        }
        DataWord word;
        if (text[i] == L'"') {
            word.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                wchar_t c = text[i++];
                if (c == L'"') {
                    closed = true;
                    break;
                }
                if (c == L'\\') {
                    // A backslash at the very end leaves `closed` false, so it is reported as an
                    // unclosed quote.
                    if (i >= n) {
                        break;
                    }
                    wchar_t e = text[i++];
                    switch (e) {
                        case L'"':
                            word.text.push_back(L'"');
                            break;
                        case L'\\':
                            word.text.push_back(L'\\');
                            break;
                        case L'n':
                            word.text.push_back(L'\n');
                            break;
                        case L't':
                            word.text.push_back(L'\t');
                            break;
                        default:
                            error->line = line->number;
                            error->problem = std::wstring(L"unknown escape \\") + e +
                                             L" in a quoted text (use \\\\ for a backslash)";
                            return false;
                    }
                    continue;
                }
                word.text.push_back(c);
            }
            if (!closed) {
                error->line = line->number;
                error->problem = L"a quoted text is not closed with \"";
                return false;
            }
            // Without this test "a"b would pass as two words, a and b.
            if (i < n && !IsBlank(text[i])) {
                error->line = line->number;
                error->problem = L"a quoted text must be followed by a blank";
                return false;
            }
        } else {
            while (i < n && !IsBlank(text[i])) {
                if (text[i] == L'"') {
                    error->line = line->number;
                    error->problem = L"a quote inside a word; quote the whole text";
                    return false;
                }
                word.text.push_back(text[i++]);
            }
        }
        // An empty quoted text still becomes a word, so "" keeps its place among the fields.
        line->words.push_back(word);
    }
}

}  // namespace

bool SplitDataLines(const std::string &utf8, std::vector<DataLine> *lines, DataError *error) {
    lines->clear();
    std::wstring all = Utf8ToWide(utf8);
    size_t start = 0;
    int number = 0;
    // Equality is allowed so that empty content, or the empty piece after a final line break,
    // takes one last turn and leaves through the test on `end`.
    while (start <= all.size()) {
        size_t end = all.find(L'\n', start);
        if (end == std::wstring::npos) {
            end = all.size();
        }
        ++number;
        std::wstring text = all.substr(start, end - start);
        size_t first = 0;
        while (first < text.size() && IsBlank(text[first])) {
            ++first;
        }
        // A line that passes holds a visible character and so yields at least one word;
        // ParseDialogFile reads words[0] without a check.
        if (first < text.size() && text[first] != L';') {
            DataLine line;
            line.number = number;
            if (!SplitOneLine(text, &line, error)) {
                return false;
            }
            lines->push_back(line);
        }
        if (end == all.size()) {
            break;
        }
        start = end + 1;
    }
    return true;
}

bool ParseIntWord(const std::wstring &word, int *value) {
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && word[i] == L'-') {
        negative = true;
        ++i;
    }
    if (i >= word.size()) {
        return false;
    }
    long long v = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < L'0' || word[i] > L'9') {
            return false;
        }
        v = v * 10 + (word[i] - L'0');
        // One above INT_MAX is let through here so that -2147483648 can be read; the final test
        // refuses it without the minus. Stopping at this point also keeps `v` from overflowing on
        // a long row of digits.
        if (v > static_cast<long long>(INT_MAX) + 1) {
            return false;
        }
    }
    if (negative) {
        v = -v;
    }
    if (v > INT_MAX || v < INT_MIN) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}
