// Folders that CTest names in the environment of a Windows test.
#pragma once

#include <string>

// The folder in the environment variable, with a trailing backslash; empty
// when the variable is not set.
std::wstring EnvironmentFolder(const wchar_t *name);
