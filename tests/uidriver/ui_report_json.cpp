/*
 * Turns the result of a driver run into JSON text by appending to one string, from the run's own
 * fields down to windows, controls and samples. UiRunResultToJson writes the outer object and
 * calls AppendWindow for each window, which in turn calls AppendControl and AppendSample. The
 * small helpers return complete JSON values, quotes included, so callers add just keys and commas.
 * Keys and spacing are fixed by hand, and the console test searches for exact fragments such as
 * "exitCodeSigned": -11 with its comma, so a change in layout can break it.
 */
#include "ui_driver.h"

#include <cstdio>

namespace {

// Escapes the text after converting it with Narrow, byte by byte. The loop variable is unsigned so
// that bytes from 0x80 up, parts of a multibyte character, are copied as they are and do not count
// as below 0x20.
std::string Quote(const std::wstring &text) {
    std::string in = Narrow(text);
    std::string out = "\"";
    for (unsigned char ch : in) {
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (ch < 0x20) {
                    char buf[8];
                    snprintf(buf, sizeof(buf), "\\u%04x", ch);
                    out += buf;
                } else {
                    out += static_cast<char>(ch);
                }
        }
    }
    return out + "\"";
}

const char *Bool(bool b) {
    return b ? "true" : "false";
}

// Written as a quoted string because JSON has no hexadecimal numbers.
std::string Hex(DWORD value) {
    char buf[16];
    snprintf(buf, sizeof(buf), "\"0x%08lX\"", static_cast<unsigned long>(value));
    return buf;
}

// Window handles have 32 significant bits even in a 64-bit process, so the cast loses nothing. A
// null handle gives "0x00000000".
std::string Handle(HWND h) {
    char buf[24];
    snprintf(buf, sizeof(buf), "\"0x%08lX\"",
             static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(h)));
    return buf;
}

void AppendControl(std::string &out, const UiControlRecord &c) {
    out += "        {\"id\": " + std::to_string(c.id) + ", \"class\": " + Quote(c.className) +
           ", \"text\": " + Quote(c.text) + ", \"style\": " + Hex(c.style) +
           ", \"visible\": " + Bool(c.visible) + ", \"enabled\": " + Bool(c.enabled);
    // The button keys are left out for other controls, and the check state for plain push buttons,
    // so a reader must treat a missing key as "does not apply".
    if (c.isButton) {
        out += std::string(", \"button\": true, \"default\": ") + Bool(c.isDefault);
        if (c.isCheckBox)
            out += std::string(", \"checkBox\": true, \"checked\": ") + Bool(c.checked);
    }
    if (c.icon != UiIconKind::None)
        out += ", \"icon\": " + Quote(UiIconKindName(c.icon));
    out += ", \"rect\": [" + std::to_string(c.rect.left) + ", " + std::to_string(c.rect.top) +
           ", " + std::to_string(c.rect.right) + ", " + std::to_string(c.rect.bottom) + "]}";
}

void AppendSample(std::string &out, const UiWatchSample &s) {
    out += "        {";
    // Without a bar the numbers are left out, so a missing bar cannot be mistaken for one standing
    // at 0.
    if (s.hasProgressBar) {
        out += "\"position\": " + std::to_string(s.position) +
               ", \"low\": " + std::to_string(s.low) + ", \"high\": " + std::to_string(s.high) +
               ", ";
    }
    out += "\"texts\": " + Quote(s.texts) + "}";
}

// "step" counts from 1 with 0 for none, so stepIndex 0 is written as 1 and -1 as 0. "owner" is the
// index from 0 in the windows list, or -1. An owner that was not recorded therefore shows as
// "owned": true with "owner": -1.
void AppendWindow(std::string &out, size_t index, const UiWindowRecord &w) {
    out +=
        "    {\"index\": " + std::to_string(index) + ", \"handle\": " + Handle(w.handle) +
        ", \"processId\": " + std::to_string(w.processId) +
        ",\n     \"caption\": " + Quote(w.caption) + ", \"class\": " + Quote(w.className) +
        ", \"style\": " + Hex(w.style) + ", \"exStyle\": " + Hex(w.exStyle) +
        ", \"topmost\": " + Bool(w.topmost) + ",\n     \"icon\": " + Quote(UiIconKindName(w.icon)) +
        ", \"owned\": " + Bool(w.owner != nullptr) +
        ", \"owner\": " + std::to_string(w.ownerIndex) + ", \"ownerHandle\": " + Handle(w.owner) +
        ", \"step\": " + std::to_string(w.stepIndex >= 0 ? w.stepIndex + 1 : 0) +
        ", \"openAtEnd\": " + Bool(w.openAtEnd) + ",\n     \"rect\": [" +
        std::to_string(w.rect.left) + ", " + std::to_string(w.rect.top) + ", " +
        std::to_string(w.rect.right) + ", " + std::to_string(w.rect.bottom) +
        "],\n     \"controls\": [";
    for (size_t i = 0; i < w.controls.size(); ++i) {
        // The separator goes before an element and not after it, so no comma is left behind the
        // last one, which JSON would reject.
        out += i ? ",\n" : "\n";
        AppendControl(out, w.controls[i]);
    }
    out += w.controls.empty() ? "]" : "\n     ]";
    // The key appears just for windows that have readings.
    if (!w.samples.empty()) {
        out += ",\n     \"samples\": [";
        for (size_t i = 0; i < w.samples.size(); ++i) {
            out += i ? ",\n" : "\n";
            AppendSample(out, w.samples[i]);
        }
        out += "\n     ]";
    }
    out += "}";
}

}  // namespace

std::string UiRunResultToJson(const UiRunResult &r) {
    std::string out = "{\n";
    out += std::string("  \"started\": ") + Bool(r.started) + ",\n";
    if (!r.started)
        out += "  \"startError\": " + std::to_string(r.startError) + ",\n";
    out += std::string("  \"exited\": ") + Bool(r.exited) + ",\n";
    out += std::string("  \"timedOut\": ") + Bool(r.timedOut) + ",\n";
    out += std::string("  \"killed\": ") + Bool(r.killed) + ",\n";
    out += "  \"exitCode\": " + std::to_string(static_cast<unsigned long>(r.exitCode)) + ",\n";
    // The cast to LONG reads the same 32 bits as signed: 0xFFFFFFF5 is 4294967285 above and -11
    // here.
    out += "  \"exitCodeSigned\": " +
           std::to_string(static_cast<long>(static_cast<LONG>(r.exitCode))) + ",\n";
    out += "  \"exitCodeHex\": " + Hex(r.exitCode) + ",\n";
    out += "  \"processId\": " + std::to_string(r.processId) + ",\n";
    out += "  \"stepsDone\": " + std::to_string(r.stepsDone) + ",\n";
    // null, and not an empty string, marks a run without a script error.
    out += "  \"scriptError\": " +
           (r.scriptError.empty() ? std::string("null") : Quote(r.scriptError)) + ",\n";
    out += "  \"windows\": [";
    for (size_t i = 0; i < r.windows.size(); ++i) {
        out += i ? ",\n" : "\n";
        AppendWindow(out, i, r.windows[i]);
    }
    // An empty list closes on the same line as "[]". Both forms end the text with a newline.
    out += r.windows.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}
