/*
 * Turns the text of qkpkg.dat into a list of name and value pairs in the order of the file.
 * SplitDataLines cuts the text into words, then the loop checks and appends line by line. The
 * first bad line stops the parse, and the pairs before it stay in the list.
 */
#include "zuduve/package_defaults.h"

namespace {

bool IsVariableName(const std::wstring &text) {
    if (text.empty()) {
        return false;
    }
    for (wchar_t c : text) {
        const bool letter = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
        if (!letter && !(c >= L'0' && c <= L'9') && c != L'_') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParsePackageDefaults(const std::string &utf8, PackageDefaults *defaults, DataError *error) {
    defaults->clear();
    std::vector<DataLine> lines;
    error->file = L"qkpkg.dat";
    if (!SplitDataLines(utf8, &lines, error)) {
        return false;
    }
    for (const DataLine &line : lines) {
        error->line = line.number;
        if (line.words.size() != 2 || line.words[0].quoted || !line.words[1].quoted ||
            !IsVariableName(line.words[0].text)) {
            error->problem =
                L"a default is a variable name and a quoted value, as in "
                L"DESTPATH \"%MYDOCDIR%\\\\Firmware\"";
            return false;
        }
        // Names compare with their case, so DestPath and DESTPATH are two variables.
        for (const auto &seen : *defaults) {
            if (seen.first == line.words[0].text) {
                error->problem = L"the variable " + seen.first + L" is given twice";
                return false;
            }
        }
        defaults->emplace_back(line.words[0].text, line.words[1].text);
    }
    // Clears the line number the loop left behind.
    error->line = 0;
    return true;
}
