// new: a starting point for a package of one's own — a commented
// description, the three pages, the two pictures and a payload folder —
// from which `build` makes a package at once.
#pragma once

#include <string>
#include <vector>

namespace qkpack {

// Writes the starting point into `folder` (made when missing; it must hold
// nothing yet). `title` empty: the folder's name. Returns the files written.
// Throws PackError when the folder is not empty or cannot be written.
std::vector<std::string> WritePackageTemplate(const std::string &folder, const std::string &title,
                                              const std::string &toolFiles);

// The description `new` writes.
std::string TemplateDescription(const std::string &title);

}  // namespace qkpack
