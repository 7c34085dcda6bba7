// UTF-8 and UTF-16 for test texts (Windows).
#pragma once

#include <string>

std::wstring Widen(const std::string &utf8);
std::string Narrow(const std::wstring &text);

// A whole UTF-8 file as text; empty when it cannot be read.
std::wstring ReadUtf8File(const std::wstring &path);
void WriteUtf8File(const std::wstring &path, const std::wstring &text);
