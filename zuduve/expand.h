// Expansion of variable references ("%NAME%") and text keys ("#Word").
//
// A reference is a percent sign, a name of ASCII letters, digits and
// underscores, and a closing percent sign; it becomes the variable's value,
// itself expanded. A text key is "#", a letter and any further letters and
// digits; it becomes the language's text for that key (no case), itself
// expanded. Everything else stays as written: a percent sign that opens no
// reference ("%lld", "%02d", "100%.bin"), a reference to a variable that is
// not set, a key that the language does not know. Names of variables are
// matched exactly; keys without regard to case.
#pragma once

#include <string>

class ExpansionSource {
  public:
    virtual bool FindVariable(const std::wstring &name, std::wstring *value) const = 0;
    // `lowerKey` is the key without '#', ASCII lower-cased.
    virtual bool FindText(const std::wstring &lowerKey, std::wstring *text) const = 0;
    // A literal variable's value is used as it is, never expanded: text a
    // user typed (a folder named "#Back") must not turn into something else.
    virtual bool IsLiteral(const std::wstring &) const { return false; }

  protected:
    ~ExpansionSource() = default;
};

// Values that refer to themselves, directly or through others, stop being
// expanded at this depth: the reference is then kept as written.
constexpr int kMaxExpansionDepth = 16;

// Values that double at every level could grow without end within the
// depth limit; the result is cut at this many units.
constexpr size_t kMaxExpansionLength = 1u << 20;

std::wstring ExpandText(const std::wstring &expression, const ExpansionSource &source);
