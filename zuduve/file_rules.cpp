/*
 * Turns the rule text into a list and applies that list to one path at a time. ParseFileRules
 * stops at the first bad line and describes it in the DataError; ApplyFileRules walks the list in
 * order and lets the first match decide, so the order of the lines must be kept. Rules and the
 * test for the destination folder both go through MatchesPattern, which gives them the same
 * folding of case and slashes.
 */
#include "zuduve/file_rules.h"

#include "zuduve/text_utf.h"

namespace {

// Only A to Z are folded; accented letters must agree exactly.
wchar_t Fold(wchar_t c) {
    if (c >= L'A' && c <= L'Z') {
        return static_cast<wchar_t>(c - L'A' + L'a');
    }
    return c == L'/' ? L'\\' : c;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool HasSeparator(const std::wstring &text) {
    for (wchar_t c : text) {
        if (IsSeparator(c)) {
            return true;
        }
    }
    return false;
}

// A colon ends the name as well: "C:setup.exe" gives 2 and so the name "setup.exe". A path that
// ends in a separator gives its full length, an empty name.
size_t NameStart(const std::wstring &path) {
    size_t i = path.size();
    while (i > 0 && !IsSeparator(path[i - 1]) && path[i - 1] != L':') {
        --i;
    }
    return i;
}

}  // namespace

bool MatchesPattern(const std::wstring &pattern, const std::wstring &text) {
    // Iterative matcher with one backtrack point: linear enough for paths.
    size_t p = 0, t = 0, starP = std::wstring::npos, starT = 0;
    while (t < text.size()) {
        // On a mismatch the latest star takes one more character and matching resumes behind it.
        // For "*.tmp" and "a.b.tmp" the first dot fits, "t" fails against "b", and the star grows
        // until it covers "a.b". Earlier stars need no second try, since the latest one can take
        // up whatever they would have.
        if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == L'?' || Fold(pattern[p]) == Fold(text[t]))) {
            ++p;
            ++t;
        } else if (starP != std::wstring::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left over stand for an empty run, so "abc*" matches "abc".
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
}

bool ParseFileRules(const std::string &utf8, std::vector<FileRule> *rules, DataError *error) {
    rules->clear();
    std::vector<DataLine> lines;
    error->file = L"qkfprop.dat";
    if (!SplitDataLines(utf8, &lines, error)) {
        return false;
    }
    for (const DataLine &line : lines) {
        FileRule rule;
        rule.line = line.number;
        // Relies on SplitDataLines giving at least one word for each line.
        const std::wstring verb = AsciiLower(line.words[0].text);
        // The count includes the verb itself: two words for skip and keep, three for redirect.
        // After a false return the list may hold the rules before the bad line, so callers must go
        // by the result.
        size_t wanted = 2;
        if (verb == L"skip") {
            rule.action = FileRule::kSkip;
        } else if (verb == L"keep") {
            rule.action = FileRule::kKeep;
        } else if (verb == L"redirect") {
            rule.action = FileRule::kRedirect;
            wanted = 3;
        } else {
            error->line = line.number;
            error->problem =
                L"unknown rule \"" + line.words[0].text + L"\"; a rule is skip, keep or redirect";
            return false;
        }
        if (line.words.size() != wanted) {
            error->line = line.number;
            error->problem = wanted == 2
                                 ? L"this rule needs exactly one pattern, as in skip \"*.tmp\""
                                 : L"redirect needs a pattern and a folder, as in "
                                   L"redirect \"*.pdf\" \"%DESTPATH%\\docs\"";
            return false;
        }
        rule.pattern = line.words[1].text;
        if (rule.pattern.empty()) {
            error->line = line.number;
            error->problem = L"the pattern is empty";
            return false;
        }
        if (wanted == 3) {
            rule.folder = line.words[2].text;
            if (rule.folder.empty()) {
                error->line = line.number;
                error->problem = L"the folder is empty";
                return false;
            }
        }
        rules->push_back(rule);
    }
    return true;
}

int ApplyFileRules(const std::vector<FileRule> &rules, const std::wstring &destination,
                   std::wstring (*expand)(const std::wstring &), wchar_t *path, size_t capacity) {
    if (!path || capacity == 0) {
        return 1;
    }
    std::wstring full;
    // Stops at the capacity as well as at the terminator, so a buffer without one is not read past
    // its end.
    for (size_t i = 0; i < capacity && path[i]; ++i) {
        full.push_back(path[i]);
    }
    std::wstring name = full.substr(NameStart(full));
    std::wstring relative = full;
    std::wstring base = destination;
    // Trailing separators go, so that the unit right after the base can be tested. With "C:\Out\"
    // the path "C:\Out\docs\a.pdf" has its separator at index 6 and gives "docs\a.pdf";
    // "C:\Output\a.pdf" has a "p" there and stays whole.
    while (!base.empty() && IsSeparator(base.back())) {
        base.pop_back();
    }
    if (!base.empty() && full.size() > base.size() && IsSeparator(full[base.size()]) &&
        MatchesPattern(base, full.substr(0, base.size()))) {
        relative = full.substr(base.size() + 1);
    }
    for (const FileRule &rule : rules) {
        const std::wstring &subject = HasSeparator(rule.pattern) ? relative : name;
        if (!MatchesPattern(rule.pattern, subject)) {
            continue;
        }
        if (rule.action == FileRule::kSkip) {
            return 0;
        }
        if (rule.action == FileRule::kKeep) {
            return 1;
        }
        std::wstring target = expand(rule.folder);
        // Leaves exactly one separator before the name, whether the folder was written with one or
        // not.
        while (!target.empty() && IsSeparator(target.back())) {
            target.pop_back();
        }
        target += L'\\';
        target += name;
        // The added 1 is the terminator: with a capacity of 260, a target of 259 units still fits.
        if (target.size() + 1 > capacity) {
            return 1;
        }
        CopyCut(target, path, capacity);
        return 2;
    }
    return 1;
}
