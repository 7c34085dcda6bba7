// The values inside a package description that have rules of their own:
// versions, file rules, name patterns, folder names, language-file keys.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace qkpack {

std::string Lower(std::string text);

// Empty when `line` is a file rule as the runtime library reads it
// (skip PATTERN, keep PATTERN, redirect PATTERN FOLDER), else why not.
std::string FileRuleProblem(const std::string &line);

// Empty with `parts` filled when `text` is one to four numbers 0 to 65535
// joined by dots (missing parts are 0), else why not.
std::string ParseVersion(const std::string &text, uint16_t parts[4]);

// A folder name made from a title: characters Windows refuses in names,
// and '%', become '-'; trailing blanks and dots go.
std::string FolderNameOf(const std::string &title);

// True when `pattern` (`*` any run, `?` one character, case ignored)
// matches `name`: the file name alone for a pattern without '/', else the
// whole "/"-separated name.
bool MatchesNamePattern(const std::string &pattern, const std::string &name);

// The keys of the language file (qklng.dat content), lower case, no '#'.
std::set<std::string> LanguageFileKeys(const std::string &content);

}  // namespace qkpack
