/*
 * Turns the text form of a script into a UiScript, one line at a time. Each line is split into
 * tokens; a window line opens a new step and fills its criteria, and a later action line appends
 * to the step opened last. The helpers report failure through a reason string, to which
 * ParseUiScript adds the line number before it stops at the first bad line. The numeric helpers
 * are shared by criteria and actions, so both accept the same notations.
 */
#include "ui_driver.h"

#include <cwchar>
#include <cwctype>

namespace {

struct Token {
    std::wstring key;    // before '=' when the token is key=value
    std::wstring value;  // the word, or the value after '='
    bool hasKey = false;
};

// Splits a line into words; "..." keeps blanks and knows \r \n \t \" \\.
bool Tokenize(const std::wstring &line, std::vector<Token> &tokens, std::wstring &error) {
    // A word runs to the next blank outside quotes, so quoted and bare parts join: "a b"c gives
    // one word, a bc. Outside quotes a backslash is an ordinary character.
    size_t i = 0;
    while (i < line.size()) {
        if (iswspace(line[i])) {
            ++i;
            continue;
        }
        // Checked only where a word would begin, so class=#32770 keeps its # while a # after a
        // blank starts a comment.
        if (line[i] == L'#')
            break;
        Token t;
        std::wstring *target = &t.value;
        while (i < line.size() && !iswspace(line[i])) {
            wchar_t ch = line[i];
            // Only the first = can split, and only after at least one character: text=a=b gives
            // key text and value a=b. An = right after a closing quote stays literal.
            if (ch == L'=' && !t.hasKey && target->size() > 0 && line[i - 1] != L'"') {
                t.hasKey = true;
                t.key = t.value;
                t.value.clear();
                ++i;
                continue;
            }
            if (ch != L'"') {
                *target += ch;
                ++i;
                continue;
            }
            ++i;
            bool closed = false;
            while (i < line.size()) {
                wchar_t q = line[i++];
                if (q == L'"') {
                    closed = true;
                    break;
                }
                // A backslash with nothing after it on the line is kept as text; the quote is then
                // still open and the line is rejected below.
                if (q != L'\\' || i >= line.size()) {
                    *target += q;
                    continue;
                }
                wchar_t e = line[i++];
                switch (e) {
                    case L'r':
                        *target += L'\r';
                        break;
                    case L'n':
                        *target += L'\n';
                        break;
                    case L't':
                        *target += L'\t';
                        break;
                    default:
                        *target += e;
                        break;
                }
            }
            // Lines are split before they get here, so a quoted text cannot span two of them; a
            // line break inside it is written as \n.
            if (!closed) {
                error = L"unclosed quote";
                return false;
            }
        }
        // An empty pair of quotes still makes a token, so settext 20 "" has its three tokens and
        // sets an empty text.
        tokens.push_back(t);
    }
    return true;
}

bool ParseNumber(const std::wstring &text, int &value) {
    if (text.empty())
        return false;
    wchar_t *end = nullptr;
    // Base 0 reads the prefix: 0x16 is 22 and 010 is 8. The end check then refuses trailing
    // characters, as in 12a, and leaves the caller's value alone.
    long v = wcstol(text.c_str(), &end, 0);
    if (*end != L'\0')
        return false;
    value = static_cast<int>(v);
    return true;
}

struct KeyName {
    const wchar_t *name;
    int key;
};

const KeyName kKeys[] = {
    {L"esc", VK_ESCAPE}, {L"escape", VK_ESCAPE}, {L"enter", VK_RETURN}, {L"return", VK_RETURN},
    {L"tab", VK_TAB},    {L"space", VK_SPACE},   {L"f4", VK_F4},
};

// Names are tried first, in any letter case, then the text is read as a virtual-key number: Enter
// gives VK_RETURN and 65 gives 65.
bool ParseKey(const std::wstring &text, int &key) {
    for (const KeyName &k : kKeys) {
        if (_wcsicmp(text.c_str(), k.name) == 0) {
            key = k.key;
            return true;
        }
    }
    return ParseNumber(text, key);
}

bool ParseWindowLine(const std::vector<Token> &tokens, UiStep &step, std::wstring &error) {
    // Starts at 1 because token 0 is the word window itself. A line with that word alone adds no
    // criteria, and a repeated key overwrites the earlier value.
    for (size_t i = 1; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        if (!t.hasKey) {
            error = L"expected key=value, found \"" + t.value + L"\"";
            return false;
        }
        int number = 0;
        if (t.key == L"caption") {
            step.WaitCaption(t.value);
        } else if (t.key == L"text") {
            step.WaitText(t.value);
        } else if (t.key == L"class") {
            step.WaitClass(t.value);
        } else if (t.key == L"control" && ParseNumber(t.value, number)) {
            step.WaitControl(number);
        } else if (t.key == L"timeout" && ParseNumber(t.value, number) && number > 0) {
            step.Timeout(static_cast<DWORD>(number));
        } else {
            // Reached for an unknown key and also for a known one whose number does not parse or
            // is out of range, such as timeout=0, since the number checks are part of the branch
            // conditions.
            error = L"unknown or bad criterion \"" + t.key + L"=" + t.value + L"\"";
            return false;
        }
    }
    return true;
}

bool ParseAction(const std::vector<Token> &tokens, UiStep &step, std::wstring &error) {
    const std::wstring &verb = tokens[0].value;
    size_t n = tokens.size();
    int number = 0;
    // Stores the parsed value in number as a side effect, so a branch may use number only after
    // this returned true. The index test guards lines with too few words.
    auto numberArg = [&](size_t index) {
        return index < n && !tokens[index].hasKey && ParseNumber(tokens[index].value, number);
    };
    // The exact token count makes extra words an error instead of ignoring them. Verbs are
    // compared case-sensitively, unlike key names.
    if ((verb == L"click" || verb == L"check" || verb == L"uncheck" || verb == L"command") &&
        n == 2 && numberArg(1)) {
        if (verb == L"click")
            step.Click(number);
        if (verb == L"check")
            step.Check(number, true);
        if (verb == L"uncheck")
            step.Check(number, false);
        if (verb == L"command")
            step.Command(number);
        return true;
    }
    if (verb == L"settext" && n == 3 && numberArg(1)) {
        step.SetText(number, tokens[2].value);
        return true;
    }
    if (verb == L"key" && n == 2 && ParseKey(tokens[1].value, number)) {
        step.Key(number);
        return true;
    }
    if (verb == L"screenshot" && n == 2 && !tokens[1].value.empty()) {
        step.Screenshot(tokens[1].value);
        return true;
    }
    if (verb == L"wait" && n == 2 && numberArg(1) && number >= 0) {
        step.Wait(number);
        return true;
    }
    if (n == 1 && verb == L"close") {
        step.Close();
        return true;
    }
    if (n == 1 && verb == L"sysclose") {
        step.SysClose();
        return true;
    }
    if (n == 1 && verb == L"gone") {
        step.WaitGone();
        return true;
    }
    if (n == 1 && verb == L"watch") {
        step.Watch();
        return true;
    }
    error = L"bad action \"" + verb + L"\" or its arguments";
    return false;
}

}  // namespace

// Starts from an empty script, so nothing of an earlier parse survives. After a failure the script
// may still hold the steps read before the bad line; callers must go by the return value.
bool ParseUiScript(const std::wstring &text, UiScript &script, std::wstring &error) {
    script = UiScript();
    size_t start = 0;
    int lineNumber = 0;
    bool afterEnd = false;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        // Blank and comment lines are counted too, so the reported number matches the line in the
        // file. A text ending in a newline gets one last empty line, which yields no tokens.
        start = end + 1;
        ++lineNumber;
        // Splitting at \n leaves the \r of a Windows line ending behind, and it is removed before
        // the tokens are read.
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        std::vector<Token> tokens;
        std::wstring why;
        bool ok = Tokenize(line, tokens, why);
        if (ok && !tokens.empty()) {
            const std::wstring &verb = tokens[0].value;
            if (tokens[0].hasKey) {
                ok = false;
                why = L"a line starts with a word, not key=value";
            } else if (afterEnd) {
                ok = false;
                why = L"nothing may follow no-more-windows";
            } else if (verb == L"window") {
                ok = ParseWindowLine(tokens, script.Step(), why);
            } else if (verb == L"no-more-windows" && tokens.size() == 1) {
                script.ExpectNoMoreWindows();
                // From here on a line with any token is an error, while blank lines and comments
                // may still follow.
                afterEnd = true;
            } else if (script.steps.empty()) {
                // Must come before the action branch: steps.back() on an empty script has no
                // element to refer to.
                ok = false;
                why = L"\"" + verb + L"\" before the first window line";
            } else {
                ok = ParseAction(tokens, script.steps.back(), why);
            }
        }
        if (!ok) {
            error = L"line " + std::to_wstring(lineNumber) + L": " + why;
            return false;
        }
        if (end == text.size())
            break;
    }
    return true;
}
