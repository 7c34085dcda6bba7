// qkfprop.dat as the runtime library reads and applies it. The input's first
// line is the path of a file to extract, the rest the rules file.
#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "zuduve/file_rules.h"
#include "zuduve/text_utf.h"

namespace {

constexpr size_t kCapacity = 260;
constexpr size_t kGuardUnits = 16;
constexpr wchar_t kGuard = 0xA5A5;

std::wstring ExpandAsIs(const std::wstring &text) {
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t lineEnd = std::min(input.find('\n'), input.size());
    std::wstring path = Utf8ToWide(input.substr(0, lineEnd));
    const std::string rulesText = lineEnd < input.size() ? input.substr(lineEnd + 1) : "";
    std::vector<FileRule> rules;
    DataError error;
    if (!ParseFileRules(rulesText, &rules, &error)) {
        FUZZ_CHECK(!error.problem.empty());
        return 0;
    }
    // The path buffer with a guard behind its capacity: a rule must never
    // write past it, whatever it redirects to.
    std::vector<wchar_t> buffer(kCapacity + kGuardUnits, kGuard);
    CopyCut(path, buffer.data(), kCapacity);
    const std::wstring before(buffer.data());
    const int result = ApplyFileRules(rules, L"C:\\Firmware", ExpandAsIs, buffer.data(), kCapacity);
    FUZZ_CHECK(result == 0 || result == 1 || result == 2);
    for (size_t i = kCapacity; i < buffer.size(); ++i) {
        FUZZ_CHECK(buffer[i] == kGuard);
    }
    FUZZ_CHECK(std::find(buffer.begin(), buffer.begin() + kCapacity, L'\0') !=
               buffer.begin() + kCapacity);
    if (result != 2) {
        FUZZ_CHECK(before == buffer.data());
    }
    return 0;
}
