// qkfprop.dat: rules that CheckFileProp applies to every file before it is
// extracted. One rule a line, the first rule that matches decides:
//
//   skip     PATTERN           the file is left out            (result 0)
//   redirect PATTERN FOLDER    the file goes into FOLDER       (result 2)
//   keep     PATTERN           the file goes on unchanged      (result 1)
//
// A file that no rule matches goes on unchanged (1); an empty file has no
// rules. PATTERN uses * (any run of characters) and ? (one character),
// without regard to case, '/' and '\' alike. A pattern without a separator
// is matched against the file name; one with a separator against the path
// below the destination folder (the expansion of %DESTPATH%), or the whole
// path when the file lies elsewhere. FOLDER may hold references and keys;
// it is expanded for each file, and the file keeps its name in it.
#pragma once

#include <string>
#include <vector>

#include "zuduve/data_lines.h"

struct FileRule {
    enum Action { kSkip, kRedirect, kKeep };
    Action action = kKeep;
    std::wstring pattern;
    std::wstring folder;  // unexpanded, for kRedirect
    int line = 0;
};

bool ParseFileRules(const std::string &utf8, std::vector<FileRule> *rules, DataError *error);

// `*` and `?` wildcards, ASCII case folded, '/' equal to '\'.
bool MatchesPattern(const std::wstring &pattern, const std::wstring &text);

// Applies the rules to the path in `path` (capacity in units, terminator
// included). Returns 0, 2 (path rewritten) or 1. A redirected path that
// would not fit leaves the buffer unchanged and gives 1, so nothing is ever
// written past it.
int ApplyFileRules(const std::vector<FileRule> &rules, const std::wstring &destination,
                   std::wstring (*expand)(const std::wstring &), wchar_t *path, size_t capacity);
