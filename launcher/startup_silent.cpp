/*
 * Splits the raw command line into words with NextWord, searches them for the silent switch, and
 * answers IDOK in place of a message box when it is found.
 */
#include "launcher/startup_silent.h"

#include <windows.h>

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

bool IsOptionStart(wchar_t c) {
    return c == L'/' || c == L'-';
}

// The word's text without its quotes: [*start, *end).
const wchar_t *NextWord(const wchar_t *cursor, const wchar_t **start, const wchar_t **end) {
    while (IsBlank(*cursor)) {
        ++cursor;
    }
    if (*cursor == L'"') {
        *start = ++cursor;
        while (*cursor && *cursor != L'"') {
            ++cursor;
        }
        *end = cursor;
        // An unclosed quote ends the word at the terminator, and the cursor stays there so that
        // the caller's loop stops.
        return *cursor ? cursor + 1 : cursor;
    }
    // A quoted part inside the word keeps its blanks: /LOG="C:\my logs\a.txt".
    *start = cursor;
    bool inQuotes = false;
    while (*cursor && (inQuotes || !IsBlank(*cursor))) {
        inQuotes = *cursor == L'"' ? !inQuotes : inQuotes;
        ++cursor;
    }
    *end = cursor;
    return cursor;
}

}  // namespace

bool CommandLineAsksSilent(const wchar_t *commandLine) {
    if (!commandLine) {
        return false;
    }
    const wchar_t *start;
    const wchar_t *end;
    const wchar_t *cursor = NextWord(commandLine, &start, &end);  // the program's name
    while (*cursor) {
        cursor = NextWord(cursor, &start, &end);
        // Trailing blanks yield an empty word; its length of 0 fails both tests below before a
        // character is read.
        const long length = static_cast<long>(end - start);
        // Tested ahead of /S: in `a.exe /D=C:\x /S` this word ends the search, so the answer is
        // false.
        if (length >= 3 && IsOptionStart(start[0]) && (start[1] == L'D' || start[1] == L'd') &&
            start[2] == L'=') {
            return false;  // the rest of the line is the folder
        }
        if (length == 2 && IsOptionStart(start[0]) && (start[1] == L'S' || start[1] == L's')) {
            return true;
        }
    }
    return false;
}

bool StartIsSilent() {
    // -1 means not read yet; the first call stores 0 or 1.
    static int silent = -1;
    if (silent < 0) {
        silent = CommandLineAsksSilent(GetCommandLineW()) ? 1 : 0;
    }
    return silent == 1;
}

int StartupBox(const wchar_t *text, const wchar_t *caption, unsigned style) {
    if (StartIsSilent()) {
        return IDOK;
    }
    return MessageBoxW(nullptr, text, caption, style);
}
