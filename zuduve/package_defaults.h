// qkpkg.dat: a package's defaults for package variables, written by the
// packager from the package's description. Each line is a variable name and
// a quoted value; the value replaces the first one the program gives that
// variable, as /D= does for DESTPATH (and the command line still wins).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zuduve/data_lines.h"

using PackageDefaults = std::vector<std::pair<std::wstring, std::wstring>>;

// False with `error` filled for a line that is not `NAME "value"` or a name
// given twice.
bool ParsePackageDefaults(const std::string &utf8, PackageDefaults *defaults, DataError *error);
