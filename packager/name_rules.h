// Which entry names the start-up program can write safely below the folder
// it extracts into (Windows rules), shared by pack and verify.
#pragma once

#include <string>
#include <vector>

namespace qkpack {

constexpr size_t kMaxNameCharacters = 258;  // UTF-16 units, without the NUL

// Empty when the name is acceptable, else why not. Names are UTF-8 with "/"
// between folder levels.
std::string CheckEntryName(const std::string &name);

// Pairs of names that would land on the same file on a case-insensitive
// file system, or a file that another entry needs as a folder: one line
// per clash.
std::vector<std::string> FindNameClashes(const std::vector<std::string> &names,
                                         const std::vector<bool> &isFolder);

}  // namespace qkpack
