// Expansion of variable references and text keys. The input is a list of
// lines: "NAME=value" sets a variable, "#key=text" a text key, and the last
// line is the expression.
#include <map>

#include "fuzz/fuzz_support.h"
#include "zuduve/expand.h"
#include "zuduve/text_utf.h"

namespace {

class MapSource : public ExpansionSource {
  public:
    std::map<std::wstring, std::wstring> variables;
    std::map<std::wstring, std::wstring> texts;

    bool FindVariable(const std::wstring &name, std::wstring *value) const override {
        auto found = variables.find(name);
        if (found == variables.end()) {
            return false;
        }
        *value = found->second;
        return true;
    }

    bool FindText(const std::wstring &lowerKey, std::wstring *text) const override {
        auto found = texts.find(lowerKey);
        if (found == texts.end()) {
            return false;
        }
        *text = found->second;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::wstring input = Utf8ToWide(std::string(reinterpret_cast<const char *>(data), size));
    MapSource source;
    size_t start = 0;
    for (size_t end; (end = input.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
        const std::wstring line = input.substr(start, end - start);
        const size_t equals = line.find(L'=');
        if (equals == std::wstring::npos) {
            continue;
        }
        if (!line.empty() && line[0] == L'#') {
            source.texts[AsciiLower(line.substr(1, equals - 1))] = line.substr(equals + 1);
        } else {
            source.variables[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    const std::wstring expression = input.substr(start);
    const std::wstring expanded = ExpandText(expression, source);
    FUZZ_CHECK(expanded.size() <= kMaxExpansionLength);
    if (source.variables.empty() && source.texts.empty()) {
        FUZZ_CHECK(expanded == expression.substr(0, kMaxExpansionLength));
    }
    return 0;
}
