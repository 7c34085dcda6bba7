/*
 * Reads the whole command line into a CommandLineOptions by walking it once with an index. After
 * the program name, ParseCommandLine cuts out one word at a time, passes it to TakeValueOption for
 * the /NAME=value forms and then tests it for the two-character switches; a /D= word ends the
 * walk. Words that match nothing are dropped without an error, so a mistyped option leaves the
 * defaults in place.
 */
#include "zuduve/command_line.h"

#include "zuduve/text_utf.h"

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

wchar_t Upper(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
}

// Trims before it looks for quotes, so blanks inside the quotes stay. The length test keeps a lone
// quote from counting as both the opening and the closing one.
std::wstring TrimmedUnquoted(std::wstring text) {
    while (!text.empty() && IsBlank(text.back())) {
        text.pop_back();
    }
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

// `name` must be in upper case, since only `word` is raised. It carries its '=', which keeps
// /LOG=a from matching L=: the second letter O is compared with '='.
bool HasOption(const std::wstring &word, const wchar_t *name) {
    if (word.size() < 2 || (word[0] != L'/' && word[0] != L'-')) {
        return false;
    }
    size_t i = 1;
    for (; name[i - 1] != L'\0'; ++i) {
        if (i >= word.size() || Upper(word[i]) != name[i - 1]) {
            return false;
        }
    }
    return true;
}

// "1", "2", "1,2" or "2,1"; anything else asks for no task, so a typing
// error never starts a program the user did not name.
std::vector<int> TaskNumbers(const std::wstring &list) {
    std::vector<int> numbers;
    size_t i = 0;
    while (i < list.size()) {
        const wchar_t c = list[i];
        const int number = c - L'0';
        const bool known = number == 1 || number == 2;
        const bool repeated = known && numbers.size() == 1 && numbers[0] == number;
        if (!known || repeated || numbers.size() == 2) {
            return {};
        }
        numbers.push_back(number);
        ++i;
        // A comma must have a number after it: "1," gives an empty list, while "1,2" steps from
        // index 0 to 2 and gives {1, 2}.
        if (i < list.size()) {
            if (list[i] != L',' || i + 1 == list.size()) {
                return {};
            }
            ++i;
        }
    }
    return numbers;
}

// Options of the form /NAME=value within one word.
void TakeValueOption(const std::wstring &word, CommandLineOptions *options) {
    // The substr offsets are the option's length with its leading '/' or '-': 3 for /O=, 7 for
    // /TASKS=.
    if (HasOption(word, L"O=")) {
        const std::wstring answer = AsciiLower(word.substr(3));
        if (answer == L"skip" || answer == L"overwrite") {
            options->overwriteAnswer = answer;
        }
    } else if (HasOption(word, L"TASKS=")) {
        options->unattendedTasks = TaskNumbers(TrimmedUnquoted(word.substr(7)));
    } else if (HasOption(word, L"LOG=")) {
        options->logPath = TrimmedUnquoted(word.substr(5));
    } else if (HasOption(word, L"L=")) {
        options->language.given = true;
        options->language.text = word.substr(3);
    }
}

}  // namespace

CommandLineOptions ParseCommandLine(const wchar_t *commandLine) {
    CommandLineOptions options;
    if (!commandLine) {
        return options;
    }
    std::wstring line(commandLine);
    size_t i = 0;
    const size_t n = line.size();
    // The program name: quoted, or up to the first blank.
    if (i < n && line[i] == L'"') {
        size_t close = line.find(L'"', 1);
        i = close == std::wstring::npos ? n : close + 1;
    } else {
        while (i < n && !IsBlank(line[i])) {
            ++i;
        }
    }
    while (i < n) {
        while (i < n && IsBlank(line[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        size_t start = i;
        bool quoted = line[i] == L'"';
        size_t wordStart = quoted ? i + 1 : i;
        // "/D=..." takes the rest of the line, quoted or not.
        if (wordStart + 3 <= n && (line[wordStart] == L'/' || line[wordStart] == L'-') &&
            Upper(line[wordStart + 1]) == L'D' && line[wordStart + 2] == L'=') {
            // Blanks no longer separate words here: /D=C:\My App /S names the folder "C:\My App
            // /S". When the whole word was quoted, the next quote ends the folder instead.
            std::wstring rest = line.substr(wordStart + 3);
            if (quoted) {
                size_t close = rest.find(L'"');
                if (close != std::wstring::npos) {
                    rest = rest.substr(0, close);
                }
            }
            options.destination = TrimmedUnquoted(rest);
            // An empty /D= counts as not given.
            options.hasDestination = !options.destination.empty();
            break;
        }
        // Any other word, quotes kept together.
        std::wstring word;
        if (quoted) {
            size_t close = line.find(L'"', start + 1);
            size_t end = close == std::wstring::npos ? n : close;
            word = line.substr(start + 1, end - start - 1);
            i = close == std::wstring::npos ? n : close + 1;
        } else {
            // A quoted part inside the word keeps its blanks: /LOG="C:\my logs\a.txt".
            bool inQuotes = false;
            while (i < n && (inQuotes || !IsBlank(line[i]))) {
                // The quotes stay in the word and TrimmedUnquoted removes them later; an unclosed
                // one takes the rest of the line.
                inQuotes = line[i] == L'"' ? !inQuotes : inQuotes;
                ++i;
            }
            word = line.substr(start, i - start);
        }
        TakeValueOption(word, &options);
        // The exact length keeps a longer word such as /SETUP from counting as /S.
        if (word.size() == 2 && (word[0] == L'/' || word[0] == L'-')) {
            if (Upper(word[1]) == L'S') {
                options.silent = true;
            } else if (word[1] == L'?') {
                options.help = true;
            }
        }
    }
    return options;
}
