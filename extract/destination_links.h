// Links inside the destination tree: a junction or symbolic link planted
// below the destination (say fw -> C:\Windows\System32) would make the
// extraction write wherever it points, with the package's rights.
#pragma once

#include <stddef.h>

// True when a folder of `path` past its first `start` units (the
// destination and its separator) is a link or any other reparse point:
// each component up to the last backslash is looked at as it stands now,
// created by the extraction or found. The path is restored on return.
bool PassesThroughLink(wchar_t *path, size_t start);
