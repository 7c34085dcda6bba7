// The common line syntax of the library's data files (qklng.dat, qkdlg.dat,
// qkfprop.dat): UTF-8 text, one statement a line, blank lines and lines
// whose first visible character is ';' ignored. A line is a list of words
// separated by blanks; a word is either bare (no blanks, no quotes) or a
// quoted text "..." in which \" \\ \n and \t stand for a quote, a
// backslash, a line break and a tab.
#pragma once

#include <string>
#include <vector>

// What went wrong in a data file, for the message box that names it.
struct DataError {
    std::wstring file;     // file name, e.g. L"qkdlg.dat"
    int line = 0;          // 1-based; 0 when the whole file is at fault
    std::wstring problem;  // English description
};

struct DataWord {
    std::wstring text;
    bool quoted = false;
};

struct DataLine {
    int number = 0;  // 1-based line number in the file
    std::vector<DataWord> words;
};

// Splits the file's content into its statement lines (comments and blank
// lines dropped). A leading byte-order mark is skipped. Returns false with
// `error` filled (file name left for the caller) for an unterminated quote
// or an unknown escape.
bool SplitDataLines(const std::string &utf8, std::vector<DataLine> *lines, DataError *error);

// Reads a decimal integer word (optional '-'); false for anything else or a
// value outside the int range.
bool ParseIntWord(const std::wstring &word, int *value);
