/*
 * Holds the test run's settings, builds the staging folder the pages read, and drives and
 * photographs page windows. ReadTestArguments fills the settings shared through Arguments;
 * FillStagingFolder and SaveScreenshot read them later, so it must run first. Input is posted to
 * the window that has the focus, and the call returns before the page has handled it, so a test
 * must wait for the effect.
 */
#include "page_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "tests/support/png_file.h"
#include "window_capture.h"

// The object is created on the first call, so it is ready even for code that runs during static
// initialisation. Callers get a reference and write through it.
TestArguments &Arguments() {
    static TestArguments arguments;
    return arguments;
}

// Arguments that match no prefix are passed over, and a repeated one overrides the earlier value.
// `--dpi=144` stores 144; text that is not a number stores 0, as `_wtoi` does.
void ReadTestArguments(int argc, wchar_t **argv) {
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        auto take = [&](const wchar_t *prefix, std::wstring *out) {
            size_t n = wcslen(prefix);
            if (a.compare(0, n, prefix) == 0) {
                *out = a.substr(n);
            }
        };
        take(L"--data=", &Arguments().dataFolder);
        take(L"--dll=", &Arguments().dllPath);
        take(L"--screenshots=", &Arguments().screenshotFolder);
        std::wstring dpi;
        take(L"--dpi=", &dpi);
        if (!dpi.empty()) {
            Arguments().expectedDpi = _wtoi(dpi.c_str());
        }
    }
    // CopyDataFiles joins folder and name directly, so the separator must be there. An empty
    // folder stays empty, as a lone backslash would mean the root of the drive.
    std::wstring &data = Arguments().dataFolder;
    if (!data.empty() && data.back() != L'\\') {
        data += L'\\';
    }
}

// Both folders must end in a separator. Existing files are overwritten, and the first failure ends
// the copy with the earlier files left in place.
bool CopyDataFiles(const std::wstring &from, const std::wstring &to) {
    for (const wchar_t *name : {L"qklng.dat", L"qkdlg.dat", L"qkfprop.dat"}) {
        if (!CopyFileW((from + name).c_str(), (to + name).c_str(), FALSE)) {
            return false;
        }
    }
    return true;
}

namespace {

// Each part must be within 0 to 255, or its bits would spill into the neighbouring channel.
// Bgra(20, 90, 160, 255) gives 0xFF145AA0, which lies in memory as B, G, R, A on a little-endian
// machine.
uint32_t Bgra(int r, int g, int b, int a) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) |
           (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

}  // namespace

bool WriteSidePicture(const std::wstring &path) {
    const int width = 164, height = 314;
    std::vector<uint32_t> pixels(width * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A deep blue ground turning teal downwards, with a lighter ring.
            double t = static_cast<double>(y) / height;
            int r = static_cast<int>(10 + 20 * t), g = static_cast<int>(40 + 110 * t),
                b = static_cast<int>(120 + 40 * t);
            double dx = x - 82.0, dy = y - 110.0, d = std::sqrt(dx * dx + dy * dy);
            // The ring is centred on (82, 110) and lies between radius 44 and 54.
            if (d > 44 && d < 54) {
                r += 90;
                g += 90;
                b += 80;
            }
            pixels[y * width + x] =
                Bgra(r > 255 ? 255 : r, g > 255 ? 255 : g, b > 255 ? 255 : b, 255);
        }
    }
    return WritePng(path, width, height, pixels.data());
}

bool WriteHeaderPicture(const std::wstring &path) {
    const int width = 64, height = 50;
    std::vector<uint32_t> pixels(width * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double dx = x - 40.0, dy = y - 25.0, d = std::sqrt(dx * dx + dy * dy);
            // Opaque inside radius 20, then fading to clear at 22 for a soft edge: at distance 21
            // the alpha is 127. This gives the header page a picture with partial transparency.
            int alpha = d < 20 ? 255 : (d < 22 ? static_cast<int>(255 * (22 - d) / 2) : 0);
            pixels[y * width + x] = Bgra(20, 90 + x, 160, alpha);
        }
    }
    return WritePng(path, width, height, pixels.data());
}

// The file names must agree with the templates StartLikeTheProgram seeds, where SELLANG is
// English. `folder` must end in a separator, and the first failed write skips the rest.
bool FillStagingFolder(const std::wstring &folder) {
    const std::string welcome =
        "# Norvik Firmware Package\n\n"
        "This package copies the **firmware images** for your Norvik devices to a folder of "
        "your choice.\n\n"
        "- Close programs that use the devices\n- Keep the devices connected\n\n"
        "Read more on [the support site](https://example.com/support).\n";
    const std::string readme =
        "## Before you update\n\n"
        "1. Back up the *current* settings.\n2. Use `fwtool --check` to test the device.\n\n"
        "> Never unplug a device while it is updated.\n";
    const std::string final =
        "## Done\n\nThe firmware images are in the folder you chose. "
        "Use the **update tool** to load them.\n";
    return CopyDataFiles(Arguments().dataFolder, folder) &&
           WriteSidePicture(folder + L"qkwaterm.png") &&
           WriteHeaderPicture(folder + L"qkheader.png") &&
           WriteFileBytes(folder + L"qkwelcEnglish.md", welcome) &&
           WriteFileBytes(folder + L"qksreadEnglish.md", readme) &&
           WriteFileBytes(folder + L"qkfinEnglish.md", final);
}

// GetFocus sees only the calling thread's windows, so this asks about the thread that owns the
// page. `cbSize` must be filled in or the query fails. The result is null when nothing there has
// the focus.
HWND FocusOf(HWND page) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (GetGUIThreadInfo(GetWindowThreadProcessId(page, nullptr), &info)) {
        return info.hwndFocus;
    }
    return nullptr;
}

// Posted rather than sent, so the message goes through the page's message loop, where dialog
// keyboard handling takes place.
void PostMnemonic(HWND page, wchar_t letter) {
    HWND target = FocusOf(page);
    // Bit 29: the Alt key is down.
    PostMessageW(target ? target : page, WM_SYSCHAR, letter, (1 << 29) | 1);
}

void PostKey(HWND page, UINT key) {
    HWND target = FocusOf(page);
    if (!target) {
        target = page;
    }
    PostMessageW(target, WM_KEYDOWN, key, 1);
    // The top two bits mark a key that was down and is now released; the low bit is the repeat
    // count.
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

// Without a screenshot folder this succeeds and does nothing, so tests can call it
// unconditionally.
bool SaveScreenshot(HWND window, const wchar_t *name) {
    if (Arguments().screenshotFolder.empty()) {
        return true;
    }
    // The frame and the controls paint a little after the window shows:
    // take the picture once two captures in a row agree.
    std::wstring folder = Arguments().screenshotFolder;
    if (folder.back() != L'\\') {
        folder += L'\\';
    }
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    CapturedPixels previous, current;
    bool stable = WaitFor(
        [&] {
            // WM_NULL has no effect, but the call returns only once the window's thread has
            // answered or a second has passed, which gives it a chance to catch up before the
            // capture.
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 1000, nullptr);
            Sleep(40);
            if (!CaptureWindowPixels(window, current)) {
                return false;
            }
            bool same = current.width == previous.width && current.height == previous.height &&
                        current.bgra == previous.bgra;
            previous = current;
            return same;
        },
        5000);
    // If the picture is still changing after five seconds, nothing is written and the result is
    // false.
    return stable && WritePng(current, (folder + name + L".png").c_str());
}
