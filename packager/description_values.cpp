/*
 * Checks and normalises single text values; the functions share no state and touch no files. The
 * two checkers, for file rules and for versions, return an empty string on success and a message
 * otherwise, so a caller tests the result for emptiness. Name matching is split in two: the public
 * function decides which part of the name is compared, and a recursive matcher then walks pattern
 * and name together.
 */
#include "packager/description_values.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

namespace qkpack {

namespace {

// Compares from index p of the pattern and n of the name, one byte of each per step, and succeeds
// only when both run out together.
bool MatchFrom(const std::string &pattern, size_t p, const std::string &name, size_t n) {
    while (p < pattern.size()) {
        if (pattern[p] == '*') {
            // The star first takes nothing, then one byte more per try, up to the whole rest;
            // hence `<=`. For "a*c" and "abcc" the rest "c" fails at 1 and at 2 (a "c" is left
            // over) and fits at 3.
            for (size_t rest = n; rest <= name.size(); ++rest) {
                if (MatchFrom(pattern, p + 1, name, rest)) {
                    return true;
                }
            }
            return false;
        }
        if (n >= name.size()) {
            return false;
        }
        // tolower is undefined for negative values, so bytes above 0x7F must pass through unsigned
        // char first.
        const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[p])));
        const char b = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
        if (pattern[p] != '?' && a != b) {
            return false;
        }
        ++p;
        ++n;
    }
    return n == name.size();
}

}  // namespace

std::string Lower(std::string text) {
    for (char &c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Splits the line into words, bare or quoted, then judges only the first word and the word count.
// `redirect "my docs" out` gives three words and passes; `skip a b` also gives three, but skip
// needs two.
std::string FileRuleProblem(const std::string &line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (true) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
        if (at >= line.size()) {
            break;
        }
        std::string word;
        if (line[at] == '"') {
            ++at;
            bool closed = false;
            while (at < line.size()) {
                const char c = line[at++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // The escaped character is stepped over so that \" does not close the word. Only
                // the backslash is kept in the word, which is enough because arguments are counted
                // and not used.
                if (c == '\\') {
                    if (at >= line.size() ||
                        std::string("\"\\nt").find(line[at]) == std::string::npos) {
                        return "a backslash inside quotes must be one of \\\" \\\\ \\n \\t";
                    }
                    ++at;
                }
                word += c;
            }
            if (!closed) {
                return "a quoted word is not closed";
            }
        } else {
            while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
                if (line[at] == '"') {
                    return "a quote inside a bare word";
                }
                word += line[at++];
            }
        }
        words.push_back(word);
    }
    const std::string kind = words.empty() ? "" : Lower(words.front());
    // Zero marks an unknown kind, which also covers an empty line.
    const size_t expected = kind == "redirect" ? 3 : (kind == "skip" || kind == "keep") ? 2 : 0;
    if (expected == 0 || words.size() != expected) {
        return "a file rule is 'skip PATTERN', 'keep PATTERN' or 'redirect PATTERN FOLDER'";
    }
    return "";
}

std::string ParseVersion(const std::string &text, uint16_t parts[4]) {
    uint16_t values[4] = {0, 0, 0, 0};
    size_t count = 0;
    size_t at = 0;
    while (true) {
        size_t end = text.find('.', at);
        const std::string part = text.substr(at, end == std::string::npos ? end : end - at);
        // The length limit comes before stoul, so the conversion cannot overflow; the digit test
        // comes before it too, so it cannot throw. A fifth part is caught here, before it could be
        // written past the array.
        if (count == 4 || part.empty() || part.size() > 5 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoul(part) > 65535) {
            return "a version is one to four numbers from 0 to 65535 joined by dots, not '" + text +
                   "'";
        }
        values[count++] = static_cast<uint16_t>(std::stoul(part));
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    // `parts` is written only after the whole text has passed, so a failed call leaves the
    // caller's values alone. "1.2" gives 1, 2, 0, 0.
    std::copy(values, values + 4, parts);
    return "";
}

std::string FolderNameOf(const std::string &title) {
    std::string name;
    for (char c : title) {
        const bool refused = static_cast<unsigned char>(c) < 0x20 ||
                             std::string("\\/:*?\"<>|%").find(c) != std::string::npos;
        name += refused ? '-' : c;
    }
    // Trimming runs after the replacement: "Setup: 50%..." becomes "Setup- 50-..." and then
    // "Setup- 50-". A title of dots alone ends up empty and takes the fallback name.
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) {
        name.pop_back();
    }
    return name.empty() ? "Package" : name;
}

bool MatchesNamePattern(const std::string &pattern, const std::string &name) {
    std::string wanted = pattern;
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    if (wanted.find('/') == std::string::npos) {
        const size_t slash = name.rfind('/');
        return MatchFrom(wanted, 0, slash == std::string::npos ? name : name.substr(slash + 1), 0);
    }
    return MatchFrom(wanted, 0, name, 0);
}

std::set<std::string> LanguageFileKeys(const std::string &content) {
    std::set<std::string> keys;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        // The three bytes after the blanks are the UTF-8 byte order mark, which would otherwise
        // hide the key on the first line.
        size_t at = line.find_first_not_of(" \t\xEF\xBB\xBF");
        if (at == std::string::npos || line[at] == ';' || line[at] == '[') {
            continue;
        }
        if (line[at] == '#') {
            ++at;
        }
        size_t end = at;
        while (end < line.size() && std::isalnum(static_cast<unsigned char>(line[end]))) {
            ++end;
        }
        if (end > at) {
            keys.insert(Lower(line.substr(at, end - at)));
        }
    }
    return keys;
}

}  // namespace qkpack
