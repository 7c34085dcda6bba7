// Markdown pages turned into RTF by the runtime library.
#include "fuzz/fuzz_support.h"
#include "zuduve/markdown_rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<RtfLink> links;
    const std::string rtf =
        MarkdownToRtf(reinterpret_cast<const char *>(data), size, RtfFonts(), &links);
    FUZZ_CHECK(rtf.compare(0, 5, "{\\rtf") == 0);
    int depth = 0;
    for (size_t i = 0; i < rtf.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(rtf[i]);
        FUZZ_CHECK(c < 0x80);
        if (c == '\\') {
            ++i;  // an escaped brace or backslash does not count
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
            FUZZ_CHECK(depth >= 0);
        }
    }
    FUZZ_CHECK(depth == 0);
    // A link inside an image inside a link is listed before the outer one
    // (the view looks links up in list order, so the innermost wins); two
    // links are always apart or one inside the other, never half across.
    for (size_t i = 0; i < links.size(); ++i) {
        const RtfLink &a = links[i];
        FUZZ_CHECK(a.start >= 0 && a.length > 0 && !a.url.empty());
        for (size_t j = i + 1; j < links.size(); ++j) {
            const RtfLink &b = links[j];
            const bool apart = a.start + a.length <= b.start || b.start + b.length <= a.start;
            const bool nested = (a.start >= b.start && a.start + a.length <= b.start + b.length) ||
                                (b.start >= a.start && b.start + b.length <= a.start + a.length);
            FUZZ_CHECK(apart || nested);
        }
    }
    return 0;
}
