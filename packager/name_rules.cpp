/*
 * Tests entry names against the Windows naming rules and looks for names within one package that
 * would collide there. CheckEntryName stops at the first rule broken and returns a phrase meant to
 * follow the name in a message. It tests the whole string first, then each level between slashes,
 * and last the rule in IsUnsafeEntryName. FindNameClashes compares a full list by the keys
 * FoldCase makes and does not run the single-name check itself.
 */
#include "packager/name_rules.h"

#include <map>

#include "format/entry_name_rule.h"
#include "packager/text_utf.h"

namespace qkpack {
namespace {

// Only ASCII letters are folded. Bytes of multi-byte UTF-8 characters stay as they are, so "é" and
// "É" remain different names.
std::string FoldCase(const std::string &name) {
    std::string folded = name;
    for (char &c : folded) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return folded;
}

bool IsDeviceName(const std::string &component) {
    // Windows opens these devices whatever extension follows the stem.
    const std::string stem = FoldCase(component.substr(0, component.find('.')));
    static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char *device : kDevices) {
        if (stem == device) {
            return true;
        }
    }
    // Exactly four characters are needed: "com1.txt" has the stem "COM1" and is a device, while
    // "COM0" and "COM10" are ordinary names.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string CheckEntryName(const std::string &name) {
    std::u16string utf16;
    if (!Utf8ToUtf16(name, &utf16)) {
        return "is not valid UTF-8";
    }
    if (name.empty()) {
        return "is empty";
    }
    // The limit counts UTF-16 units, not bytes, so a character outside the basic plane counts as
    // two.
    if (utf16.size() > kMaxNameCharacters) {
        return "is " + std::to_string(utf16.size()) + " characters long; at most " +
               std::to_string(kMaxNameCharacters) + " are allowed";
    }
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20) {
            return "holds a control character";
        }
        if (c == '\\') {
            return "holds a backslash, which Windows takes as a folder separator";
        }
        if (c == ':') {
            return "holds a colon (a drive or a stream name on Windows)";
        }
        if (c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') {
            return std::string("holds the character '") + c + "', which Windows forbids";
        }
    }
    if (name.front() == '/') {
        return "is absolute";
    }
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string component =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // This catches "a//b" and also a closing slash: "a/" leaves an empty last level.
        if (component.empty()) {
            return "has an empty folder level";
        }
        if (component == "." || component == "..") {
            return "would leave the destination folder ('" + component + "')";
        }
        // Has to come after the "." and ".." test, because both end in a dot and would get this
        // message instead.
        if (component.back() == '.' || component.back() == ' ') {
            return "has a level that ends in a dot or a space, which Windows drops";
        }
        if (IsDeviceName(component)) {
            return "names the Windows device '" + component + "'";
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    // The start-up program's own rule, so that nothing packed is refused
    // when it is unpacked.
    if (IsUnsafeEntryName(name.c_str())) {
        return "would leave the destination folder";
    }
    return "";
}

std::vector<std::string> FindNameClashes(const std::vector<std::string> &names,
                                         const std::vector<bool> &isFolder) {
    std::vector<std::string> clashes;
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string folded = FoldCase(names[i]);
        // emplace keeps the first index for a name, so each later duplicate is reported against
        // the first holder.
        auto [where, fresh] = seen.emplace(folded, i);
        if (!fresh) {
            // Two folder entries of one name simply merge when unpacked, so they are no clash.
            if (!(isFolder[i] && isFolder[where->second])) {
                clashes.push_back("'" + names[where->second] + "' and '" + names[i] +
                                  "' name the same file on Windows");
            }
        }
    }
    // A file whose name is a folder level of another entry.
    for (size_t i = 0; i < names.size(); ++i) {
        // Needs the complete map from the loop above, since the file may be listed after the entry
        // below it. For "A/B/C" the levels looked up are "A" and "A/B".
        const std::string folded = FoldCase(names[i]);
        for (size_t slash = folded.find('/'); slash != std::string::npos;
             slash = folded.find('/', slash + 1)) {
            auto found = seen.find(folded.substr(0, slash));
            if (found != seen.end() && !isFolder[found->second]) {
                clashes.push_back("'" + names[found->second] + "' is a file, but '" + names[i] +
                                  "' needs it as a folder");
            }
        }
    }
    return clashes;
}

}  // namespace qkpack
