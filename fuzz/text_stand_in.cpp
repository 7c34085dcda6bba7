// The text conversion of the Win32 stand-in.
#include <windows.h>

namespace {

// Appends the UTF-8 form of one code point; counts only when out is null.
int Encode(unsigned long cp, char *out) {
    int n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (out) {
        static const unsigned char kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
        // Fills the trailing bytes from the last one back, six bits each; what remains goes into
        // the lead byte. U+20AC gives AC, then 82, then E2.
        for (int i = n - 1; i > 0; --i) {
            out[i] = static_cast<char>(0x80 | (cp & 0x3F));
            cp >>= 6;
        }
        out[0] = static_cast<char>(n == 1 ? cp : (kLead[n] | cp));
    }
    return n;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR text, int units, LPSTR out, int outBytes,
                        LPCCH, LPBOOL) {
    if (codePage != CP_UTF8 || units < 0) {
        return 0;
    }
    int written = 0;
    for (int i = 0; i < units; ++i) {
        unsigned long cp = static_cast<unsigned long>(text[i]) & 0xFFFF;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units &&
            (static_cast<unsigned long>(text[i + 1]) & 0xFC00) == 0xDC00) {
            // The increment consumes the low surrogate too. D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp =
                0x10000 + ((cp - 0xD800) << 10) + ((static_cast<unsigned long>(text[++i]) & 0x3FF));
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        const int n = Encode(cp, nullptr);
        if (out) {
            // Checked before each code point is written, so a short buffer is never overrun,
            // though it keeps the characters that fitted. Without a buffer outBytes is ignored and
            // only the count is made.
            if (written + n > outBytes) {
                return 0;
            }
            Encode(cp, out + written);
        }
        written += n;
    }
    return written;
}
