/*
 * Checks Markdown display against a real RichEdit control by loading pages into it and reading
 * text, formats and links back through window messages. The RichView fixture gives each of its
 * tests a host window with a RichEdit child, and activeHost lets the plain window procedure record
 * clicks and paint into that fixture's Host. Link tests convert kReadme a second time to learn the
 * link positions, then compare them with what the loaded control holds. The remaining tests need
 * no host: one drives keys through a dialog built in memory, the others run tables of paths and
 * URLs.
 */
#include "zuduve/markdown_rtf.h"
#include "zuduve/png_picture.h"
#include "zuduve/rich_view.h"

#include "render_test_support.h"

#include <richedit.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The control's text as its character positions count it: one CR a
// paragraph end.
std::wstring ViewText(HWND view) {
    // Code page 1200 is UTF-16, so the length counts wchar_t units and a character outside the
    // BMP, such as the emoji in kReadme, counts as two.
    GETTEXTLENGTHEX lengthQuery = {GTL_NUMCHARS, 1200};
    const LRESULT length =
        SendMessageW(view, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&lengthQuery), 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GETTEXTEX query = {};
    // The size is in bytes and includes the extra element reserved for the terminator.
    query.cb = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    // GT_DEFAULT leaves each paragraph end as a single CR. Translating to CR LF would shift every
    // later index, and the tests pass indexes found in this text straight to FormatOf as control
    // positions.
    query.flags = GT_DEFAULT;
    query.codepage = 1200;
    SendMessageW(view, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&query),
                 reinterpret_cast<LPARAM>(&text[0]));
    text.resize(wcslen(text.c_str()));
    return text;
}

// Returns the characters from begin up to, but not including, end. The buffer has one element more
// for the terminator the control writes: 10 to 14 needs five. The message fills the buffer first,
// and its return value, the count without the terminator, then trims the string.
std::wstring Range(HWND view, LONG begin, LONG end) {
    std::wstring text(static_cast<size_t>(end - begin) + 1, L'\0');
    TEXTRANGEW range = {{begin, end}, &text[0]};
    text.resize(static_cast<size_t>(
        SendMessageW(view, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range))));
    return text;
}

// Reads the format by selecting the range, so each call moves the view's selection. In the result
// a dwMask bit is set only if that attribute is the same over the whole range; callers test the
// mask before they trust dwEffects or yHeight.
CHARFORMAT2W FormatOf(HWND view, LONG begin, LONG end) {
    CHARRANGE range = {begin, end};
    SendMessageW(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    SendMessageW(view, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
}

// The page is UTF-8 written as byte escapes. The literal is split after \x9F because a hex escape
// takes in all following hex digits and would swallow the "e". Tests rely on the order of links:
// the file: link must stay last, since they pick it with links.back().
const char kReadme[] =
    "# Firmware Update\n"
    "\n"
    "This package installs the **device firmware** for your *Model 7* unit.\n"
    "Run `setup.exe /S` for an unattended install.\n"
    "\n"
    "## What is new\n"
    "\n"
    "- Faster start-up\n"
    "- Fixed the *clock drift*\n"
    "  - on older boards\n"
    "- Gr\xC3\xBC\xC3\x9F"
    "e from the team \xE2\x80\x94 5 \xE2\x82\xAC saved \xF0\x9F\x98\x80\n"
    "\n"
    "1. Connect the device\n"
    "2. Click **Next**\n"
    "\n"
    "| File | Size |\n"
    "|------|-----:|\n"
    "| fw_main.bin | 512 KB |\n"
    "| fw_boot.bin | 64 KB |\n"
    "\n"
    "```\n"
    "C:\\Firmware\\fw_main.bin {v2}\n"
    "```\n"
    "\n"
    "> Keep the device connected while updating.\n"
    "\n"
    "---\n"
    "\n"
    "See [the release notes](https://example.com/notes?a=1&amp;b=2) or write to "
    "support@example.com.\n"
    "Line one  \n"
    "line two with [a local link](file:///C:/Windows).\n";

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// State shared between a test and the window procedure. The fixture owns both windows and the
// picture, and TearDown releases them; destroying the host window destroys the view with it.
struct Host {
    HWND window = nullptr;
    HWND view = nullptr;
    // One character range for each EN_LINK notification that carried a left button release, in
    // order of arrival.
    std::vector<CHARRANGE> clickedLinks;
    HBITMAP picture = nullptr;
    int pictureWidth = 0;
    int pictureHeight = 0;
};

// Points at the running test's Host, and is null between tests. HostProc checks it before use,
// since a window procedure can be called at any point of a window's life.
Host *activeHost = nullptr;

// Draws the picture twice over the checkerboard: at its own size, then below it at one and a half
// times that size. For a 120 pixel picture the first spans 10 to 130 from the panel's top and the
// second 140 to 320. HostProc calls this only while activeHost is set.
void PaintPicturePanel(HDC dc, const RECT &panel) {
    // A checkerboard shows where the picture lets the background through.
    const int cell = 12;
    for (int y = panel.top; y < panel.bottom; y += cell) {
        for (int x = panel.left; x < panel.right; x += cell) {
            const bool dark = (((x - panel.left) / cell) + ((y - panel.top) / cell)) % 2 == 0;
            HBRUSH brush = CreateSolidBrush(dark ? RGB(200, 200, 200) : RGB(255, 255, 255));
            // Cells at the right and bottom are cut to the panel so the pattern does not spill
            // past it.
            RECT square = {x, y, x + cell < panel.right ? x + cell : panel.right,
                           y + cell < panel.bottom ? y + cell : panel.bottom};
            FillRect(dc, &square, brush);
            DeleteObject(brush);
        }
    }
    if (activeHost->picture == nullptr) {
        return;
    }
    const int w = activeHost->pictureWidth;
    const int h = activeHost->pictureHeight;
    RECT own = {panel.left + 10, panel.top + 10, panel.left + 10 + w, panel.top + 10 + h};
    DrawPicture(dc, activeHost->picture, own);
    RECT larger = {panel.left + 10, own.bottom + 10, panel.left + 10 + w * 3 / 2,
                   own.bottom + 10 + h * 3 / 2};
    DrawPicture(dc, activeHost->picture, larger);
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && activeHost != nullptr) {
        const auto *header = reinterpret_cast<const NMHDR *>(lParam);
        if (header->code == EN_LINK) {
            const auto *link = reinterpret_cast<const ENLINK *>(lParam);
            // A link also notifies for moves, cursor changes and button presses; only the release
            // counts as a click.
            if (link->msg == WM_LBUTTONUP) {
                activeHost->clickedLinks.push_back(link->chrg);
            }
            // A nonzero result tells the control not to process the mouse message itself.
            return 1;
        }
    }
    if (message == WM_PAINT && activeHost != nullptr) {
        PAINTSTRUCT paint;
        // BeginPaint also validates the update region. Without it Windows would keep producing
        // WM_PAINT, and the wait for a quiet paint queue in the screenshot test could not end.
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        // The rightmost 300 pixels belong to the picture panel, clear of the view, which ends at
        // about x = 490.
        RECT panel = {client.right - 300, client.top, client.right, client.bottom};
        PaintPicturePanel(dc, panel);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class RichView : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Loading the library registers the RichEdit window class, so this must come before SetUp
        // creates a view.
        EnsureRichEditLoaded();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = HostProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = L"RenderTestHost";
        RegisterClassW(&windowClass);
    }

    void SetUp() override {
        // Set before the window exists, because messages already arrive during CreateWindowExW.
        activeHost = &host_;
        host_.window =
            CreateWindowExW(0, L"RenderTestHost", L"Markdown and pictures",
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 20, 20, 820, 560,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(host_.window, nullptr);
        // The style leaves out ES_READONLY on purpose of the check in ShowsFormattedTextFromAFile:
        // if the flag is there after loading, the load has set it.
        host_.view = CreateWindowExW(
            WS_EX_CLIENTEDGE, RICHEDIT_CLASSW, L"",
            WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL, 10, 10,
            480, 500, host_.window, reinterpret_cast<HMENU>(20), GetModuleHandleW(nullptr),
            nullptr);
        ASSERT_NE(host_.view, nullptr) << "RichEdit 2.0 did not load";
    }

    void TearDown() override {
        // TearDown runs even when an assertion in SetUp failed, so the handles may still be null
        // here.
        if (host_.window != nullptr) {
            DestroyWindow(host_.window);
        }
        if (host_.picture != nullptr) {
            DeleteObject(host_.picture);
        }
        activeHost = nullptr;
    }

    void LoadReadme() {
        // Writes a byte-order mark ahead of the page, so loading has to drop it; shown as text it
        // would also push every position one further.
        ASSERT_TRUE(WriteFileBytes(folder_.File(L"qksreadEnglish.md"),
                                   std::string("\xEF\xBB\xBF") + kReadme));
        // The doubled backslash before the file name makes each load go through a path that needs
        // normalizing.
        const std::wstring doubled = folder_.path() + L"\\\\qksreadEnglish.md";
        ASSERT_TRUE(LoadMarkdownIntoRichEdit(host_.view, doubled.c_str()));
    }

    TempFolder folder_;
    Host host_;
};

TEST_F(RichView, ShowsFormattedTextFromAFile) {
    LoadReadme();
    const std::wstring text = ViewText(host_.view);
    // Position 0 proves that nothing, not even an empty paragraph, precedes the title, and the CR
    // that the heading ends its own paragraph.
    EXPECT_EQ(text.find(L"Firmware Update\r"), 0u) << Narrow(text);
    EXPECT_EQ(text.find(L'#'), std::wstring::npos);
    EXPECT_EQ(text.find(L"**"), std::wstring::npos);
    EXPECT_EQ(text.find(L'\xFEFF'), std::wstring::npos) << "byte-order mark shown";
    EXPECT_NE(
        text.find(Widen("Gr\xC3\xBC\xC3\x9F"
                        "e from the team \xE2\x80\x94 5 \xE2\x82\xAC saved \xF0\x9F\x98\x80")),
        std::wstring::npos);
    EXPECT_NE(text.find(L"\x2022\tFaster start-up"), std::wstring::npos);
    EXPECT_NE(text.find(L"2.\tClick Next"), std::wstring::npos);
    EXPECT_NE(text.find(L"fw_main.bin\t512 KB"), std::wstring::npos);
    EXPECT_NE(text.find(L"C:\\Firmware\\fw_main.bin {v2}"), std::wstring::npos);

    struct Run {
        const wchar_t *text;
        bool bold;
        // Compared with the height of the body text rather than a fixed size, so the table does
        // not depend on the chosen fonts.
        bool larger;
    };
    const Run runs[] = {
        {L"Firmware Update", true, true},   {L"What is new", true, true},
        {L"device firmware", true, false},  {L"This package installs", false, false},
        {L"Faster start-up", false, false}, {L"Next", true, false},
    };
    // The first four characters of the opening paragraph, "This", serve as the plain text that
    // sizes and font names are measured against.
    const CHARFORMAT2W body = FormatOf(host_.view, static_cast<LONG>(text.find(L"This package")),
                                       static_cast<LONG>(text.find(L"This package")) + 4);
    for (const Run &run : runs) {
        const size_t at = text.find(run.text);
        ASSERT_NE(at, std::wstring::npos) << Narrow(run.text);
        const CHARFORMAT2W format =
            FormatOf(host_.view, static_cast<LONG>(at), static_cast<LONG>(at + wcslen(run.text)));
        // A cleared bit means the run is partly bold, in which case the bold flag tested next
        // would say nothing about the whole run.
        ASSERT_TRUE(format.dwMask & CFM_BOLD) << Narrow(run.text) << ": mixed boldness";
        EXPECT_EQ((format.dwEffects & CFE_BOLD) != 0, run.bold) << Narrow(run.text);
        ASSERT_TRUE(format.dwMask & CFM_SIZE) << Narrow(run.text);
        EXPECT_EQ(format.yHeight > body.yHeight, run.larger) << Narrow(run.text);
    }
    const size_t italic = text.find(L"Model 7");
    EXPECT_TRUE(
        FormatOf(host_.view, static_cast<LONG>(italic), static_cast<LONG>(italic) + 7).dwEffects &
        CFE_ITALIC);
    const size_t code = text.find(L"setup.exe /S");
    const CHARFORMAT2W codeFormat =
        FormatOf(host_.view, static_cast<LONG>(code), static_cast<LONG>(code) + 5);
    EXPECT_NE(wcscmp(codeFormat.szFaceName, body.szFaceName), 0) << "code in the text font";

    EXPECT_TRUE(GetWindowLongW(host_.view, GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(SendMessageW(host_.view, EM_GETEVENTMASK, 0, 0) & ENM_LINK);
}

// The view marks links at positions the converter counted; a miscount
// would mark the wrong words and open the wrong page.
TEST_F(RichView, MarksLinksWhereTheirTextIs) {
    LoadReadme();
    std::vector<RtfLink> links;
    // Converts the bytes without the mark that LoadReadme put in the file. The positions fit the
    // loaded view only if the mark takes up no character there.
    MarkdownToRtf(kReadme, strlen(kReadme), RtfFonts{}, &links);
    struct Expected {
        const wchar_t *text;
        const wchar_t *url;
    };
    const Expected expected[] = {
        {L"the release notes", L"https://example.com/notes?a=1&b=2"},
        {L"support@example.com", L"mailto:support@example.com"},
        {L"a local link", L"file:///C:/Windows"},
    };
    // The loop indexes expected by the link number, so the counts must agree before it starts.
    ASSERT_EQ(links.size(), ARRAYSIZE(expected));
    for (size_t k = 0; k < links.size(); ++k) {
        const RtfLink &link = links[k];
        EXPECT_EQ(Range(host_.view, link.start, link.start + link.length), expected[k].text);
        EXPECT_EQ(LinkUrlAt(host_.view, link.start), expected[k].url);
        // A link covers start up to, but not including, start + length. "The release notes" has 17
        // characters: offsets 0 and 16 must give the URL, offset 17 none.
        EXPECT_EQ(LinkUrlAt(host_.view, link.start + link.length - 1), expected[k].url);
        EXPECT_EQ(LinkUrlAt(host_.view, link.start + link.length), L"") << "past the link";
        const CHARFORMAT2W format = FormatOf(host_.view, link.start, link.start + link.length);
        EXPECT_TRUE((format.dwMask & CFM_LINK) && (format.dwEffects & CFE_LINK)) << k;
    }
    EXPECT_EQ(LinkUrlAt(host_.view, 0), L"");
    EXPECT_FALSE(FormatOf(host_.view, 0, 5).dwEffects & CFE_LINK);
}

TEST_F(RichView, ClickOnALinkNotifiesTheParent) {
    LoadReadme();
    std::vector<RtfLink> links;
    MarkdownToRtf(kReadme, strlen(kReadme), RtfFonts{}, &links);
    ASSERT_FALSE(links.empty());
    const RtfLink &link = links.back();
    SendMessageW(host_.view, EM_SCROLLCARET, 0, 0);
    // Puts the caret one character inside the link, so that scrolling to the caret brings the link
    // into view; a click can only land on text that is visible.
    CHARRANGE target = {link.start + 1, link.start + 1};
    SendMessageW(host_.view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&target));
    SendMessageW(host_.view, EM_SCROLLCARET, 0, 0);
    POINTL point{};
    SendMessageW(host_.view, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), link.start + 1);
    // The control reports the upper left corner of the character; the small offset moves the point
    // from its edge into the glyph.
    const LPARAM where = MAKELPARAM(point.x + 2, point.y + 4);
    // The press and release go to the view, which notifies its parent; HostProc then stores the
    // range that the wait below looks for.
    SendMessageW(host_.view, WM_LBUTTONDOWN, MK_LBUTTON, where);
    SendMessageW(host_.view, WM_LBUTTONUP, 0, where);
    ASSERT_TRUE(PumpUntil([&] { return !host_.clickedLinks.empty(); }, 5000));
    // cpMin is inclusive and cpMax exclusive, so together these say that the reported range
    // contains the clicked character.
    EXPECT_LE(host_.clickedLinks[0].cpMin, link.start + 1);
    EXPECT_GT(host_.clickedLinks[0].cpMax, link.start + 1);
    EXPECT_EQ(LinkUrlAt(host_.view, host_.clickedLinks[0].cpMin), L"file:///C:/Windows");
}

TEST_F(RichView, HandlesOnlyLinkReleases) {
    LoadReadme();
    std::vector<RtfLink> links;
    MarkdownToRtf(kReadme, strlen(kReadme), RtfFonts{}, &links);
    ASSERT_FALSE(links.empty());
    // The local link: the shell is never asked to open it.
    const RtfLink &local = links.back();
    struct Case {
        UINT code;
        UINT message;
        bool handled;
    };
    // Each row but the first changes the notification code or the mouse message, so both must
    // match. The first is handled although its file: URL is not openable: the result tells that
    // the notification was dealt with, not that a page was opened.
    const Case cases[] = {
        {EN_LINK, WM_LBUTTONUP, true},       {EN_LINK, WM_LBUTTONDOWN, false},
        {EN_LINK, WM_MOUSEMOVE, false},      {EN_LINK, WM_SETCURSOR, false},
        {EN_SELCHANGE, WM_LBUTTONUP, false},
    };
    for (const Case &c : cases) {
        ENLINK link{};
        link.nmhdr.hwndFrom = host_.view;
        link.nmhdr.idFrom = 20;
        link.nmhdr.code = c.code;
        link.msg = c.message;
        link.chrg = {local.start, local.start + local.length};
        EXPECT_EQ(HandleRichEditLink(reinterpret_cast<LPARAM>(&link)), c.handled)
            << c.code << " " << c.message;
    }
    // A zero lParam carries no notification and must be refused rather than read.
    EXPECT_FALSE(HandleRichEditLink(0));
}

TEST_F(RichView, MissingFileLeavesTheTextAlone) {
    // A marker text: the comparison after the four failed loads would show if any of them had
    // cleared or replaced it.
    SetWindowTextW(host_.view, L"before");
    const std::wstring missing = folder_.File(L"qkwelcEnglish.md");
    EXPECT_FALSE(LoadMarkdownIntoRichEdit(host_.view, missing.c_str()));
    EXPECT_FALSE(LoadMarkdownIntoRichEdit(host_.view, folder_.path().c_str()));
    EXPECT_FALSE(LoadMarkdownIntoRichEdit(host_.view, L""));
    EXPECT_FALSE(LoadMarkdownIntoRichEdit(host_.view, nullptr));
    EXPECT_EQ(ViewText(host_.view), L"before");
    // The file is valid this time, so the null window is the only reason left for failure.
    ASSERT_TRUE(WriteFileBytes(folder_.File(L"page.md"), "# x"));
    EXPECT_FALSE(LoadMarkdownIntoRichEdit(nullptr, folder_.File(L"page.md").c_str()));
}

TEST_F(RichView, EmptyAndLongPagesLoadWhole) {
    ASSERT_TRUE(WriteFileBytes(folder_.File(L"empty.md"), "\xEF\xBB\xBF"));
    EXPECT_TRUE(LoadMarkdownIntoRichEdit(host_.view, folder_.File(L"empty.md").c_str()));
    // Holds for no text at all as well as for bare paragraph ends, since a RichEdit may report a
    // final CR for an empty page.
    EXPECT_EQ(ViewText(host_.view).find_first_not_of(L"\r"), std::wstring::npos);

    // Far beyond the control's default limit of 32767 characters.
    std::string page;
    // Numbers of four digits give lines of 33 characters, and all 3000 lines add up to about
    // 98,000. The lower bound of 60,000 below is therefore loose, yet well past the default limit.
    for (int k = 0; k < 3000; ++k) {
        page += "Line " + std::to_string(k) + " of a long licence text.\n\n";
    }
    ASSERT_TRUE(WriteFileBytes(folder_.File(L"long.md"), page));
    ASSERT_TRUE(LoadMarkdownIntoRichEdit(host_.view, folder_.File(L"long.md").c_str()));
    const std::wstring text = ViewText(host_.view);
    EXPECT_GT(text.size(), 60000u);
    // The last line is the one a cut-off load would lose.
    EXPECT_NE(text.find(L"Line 2999 of a long licence text."), std::wstring::npos);
    // Reloading replaces the page instead of adding to it.
    ASSERT_TRUE(LoadMarkdownTextIntoRichEdit(host_.view, "short", 5));
    EXPECT_EQ(ViewText(host_.view).substr(0, 5), L"short");
    // Ten leaves room for paragraph ends after the five letters, but not for any line of the old
    // page.
    EXPECT_LT(ViewText(host_.view).size(), 10u);
}

// A picture with soft edges: a disc whose alpha falls off towards its rim,
// with a half-transparent band across it.
std::vector<Rgba> DiscPixels(int size) {
    std::vector<Rgba> pixels;
    const double radius = size / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Adding 0.5 measures from the pixel's centre, which keeps the disc symmetrical.
            const double dx = x + 0.5 - radius;
            const double dy = y + 0.5 - radius;
            const double distance = std::sqrt(dx * dx + dy * dy) / radius;
            // Opaque up to 0.6 of the radius, then falling linearly to zero at the rim. At 0.9 the
            // value is 0.1 / 0.4 = 0.25, stored as 64.
            double alpha = distance >= 1.0 ? 0.0 : (distance < 0.6 ? 1.0 : (1.0 - distance) / 0.4);
            // For size 120 the band covers rows 55 to 65.
            if (y > size * 0.45 && y < size * 0.55) {
                alpha *= 0.5;
            }
            // Red rises from left to right and blue falls from top to bottom. For size 120 they
            // run from 40 to 238 and from 230 to 52, so both stay within a byte.
            const auto r = static_cast<uint8_t>(40 + 200 * x / size);
            const auto b = static_cast<uint8_t>(230 - 180 * y / size);
            pixels.push_back({r, 110, b, static_cast<uint8_t>(alpha * 255.0 + 0.5)});
        }
    }
    return pixels;
}

TEST_F(RichView, ScreenshotOfPageAndPicture) {
    LoadReadme();
    const int size = 120;
    const std::wstring picturePath = folder_.File(L"qkwaterm.png");
    ASSERT_TRUE(WritePngRgba(picturePath, size, size, DiscPixels(size)));
    host_.picture = LoadPngPicture(picturePath.c_str(), &host_.pictureWidth, &host_.pictureHeight);
    ASSERT_NE(host_.picture, nullptr);
    // The window may already have been painted while there was no picture; this makes HostProc
    // draw the panel again.
    InvalidateRect(host_.window, nullptr, TRUE);
    UpdateWindow(host_.window);
    RedrawWindow(host_.view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    // Let the window manager side settle: wait until the window is shown
    // and no more paint messages are queued.
    ASSERT_TRUE(PumpUntil(
        [&] {
            // PM_NOREMOVE only looks at the queue, so the condition does not take away a message
            // that the pump should dispatch.
            MSG message;
            return IsWindowVisible(host_.window) &&
                   !PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE);
        },
        5000));
    const std::wstring folder = ScreenshotFolder();
    // Skipped only here, so loading the picture and painting it are exercised even without a
    // folder.
    if (folder.empty()) {
        GTEST_SKIP() << "no --screenshots= folder given";
    }
    EXPECT_TRUE(SaveWindowScreenshot(host_.window, folder + L"\\render_markdown_picture.png"));
}

// A page in miniature: the view and a default OK button in a dialog.
void PushDword(std::vector<WORD> &t, DWORD value) {
    // Low word first, matching how a DWORD lies in memory on Windows.
    t.push_back(LOWORD(value));
    t.push_back(HIWORD(value));
}

// Appends the text with its terminator; an empty text becomes a single zero word, which the
// template reads as no text.
void PushText(std::vector<WORD> &t, const wchar_t *text) {
    for (; *text != 0; ++text) {
        t.push_back(*text);
    }
    t.push_back(0);
}

void PushItem(std::vector<WORD> &t, DWORD style, short x, short y, short cx, short cy, WORD id) {
    // Each item must start on a DWORD boundary. The header built in PageTemplate is 33 words long,
    // so the first item gets one word of padding and starts at word 34.
    if (t.size() % 2 != 0) {
        t.push_back(0);
    }
    PushDword(t, style | WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    PushDword(t, 0);
    for (short value : {x, y, cx, cy}) {
        t.push_back(static_cast<WORD>(value));
    }
    t.push_back(id);
}

// Builds the dialog in the exact field order that CreateDialogIndirectParamW reads. There are no
// field names to catch a mistake: one word too many or too few shifts everything after it.
std::vector<WORD> PageTemplate() {
    std::vector<WORD> t;
    PushDword(t, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_VISIBLE);
    PushDword(t, 0);
    // The number of items; it must match the PushItem calls below.
    t.push_back(2);
    for (short value : {10, 10, 220, 140}) {
        t.push_back(static_cast<WORD>(value));
    }
    t.push_back(0);  // no menu
    t.push_back(0);  // standard class
    PushText(t, L"Read me");
    // The point size and face name are present because the style has DS_SETFONT; without that flag
    // they would be read as the first item.
    t.push_back(8);
    PushText(t, L"MS Shell Dlg");
    PushItem(t, WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, 5, 5, 210, 100, 20);
    PushText(t, RICHEDIT_CLASSW);
    PushText(t, L"");
    // No creation data follows this item.
    t.push_back(0);
    PushItem(t, BS_DEFPUSHBUTTON, 160, 115, 55, 14, IDOK);
    // 0xFFFF announces a predefined class number in place of a name, and 0x0080 is the button
    // class.
    t.push_back(0xFFFF);
    t.push_back(0x0080);
    PushText(t, L"OK");
    t.push_back(0);
    return t;
}

// Filled by PageProc and emptied before each key, so its first entry belongs to the key under
// test.
std::vector<WORD> pageCommands;

INT_PTR CALLBACK PageProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        return TRUE;
    }
    // Dialog keys arrive as WM_COMMAND with a zero high word, which equals BN_CLICKED. Esc
    // therefore passes as IDCANCEL although the page has no such button, while other notification
    // codes are ignored. The page is not closed here, so one dialog serves every key.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        pageCommands.push_back(LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// Enter, Esc and Tab pressed in the view must reach the page.
TEST(RichViewKeys, PageKeysPassThroughTheView) {
    // The template names the RichEdit class, so creating the dialog would fail if the class were
    // not registered yet.
    EnsureRichEditLoaded();
    const std::vector<WORD> pageTemplate = PageTemplate();
    HWND page = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                           reinterpret_cast<LPCDLGTEMPLATEW>(pageTemplate.data()),
                                           nullptr, PageProc, 0);
    ASSERT_NE(page, nullptr);
    HWND view = GetDlgItem(page, 20);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(LoadMarkdownTextIntoRichEdit(view, kReadme, strlen(kReadme)));
    struct Case {
        const char *name;
        WPARAM key;
        WORD command;  // 0: focus moves to the button instead
    };
    const Case cases[] = {
        {"enter", VK_RETURN, IDOK},
        {"escape", VK_ESCAPE, IDCANCEL},
        {"tab", VK_TAB, 0},
    };
    for (const Case &c : cases) {
        // Not merely RichEdit's own dialog mode, which differs between
        // versions: the view does not ask for these keys at all.
        MSG key = {view, WM_KEYDOWN, c.key, 1, 0, {0, 0}};
        const LRESULT code =
            SendMessageW(view, WM_GETDLGCODE, c.key, reinterpret_cast<LPARAM>(&key));
        EXPECT_EQ(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTTAB), 0) << c.name;
        // DLGC_WANTARROWS must survive, or the dialog would use the arrow keys to move between
        // controls.
        EXPECT_TRUE(code & DLGC_WANTARROWS) << c.name << ": arrows must still scroll";

        pageCommands.clear();
        // Set anew for each key, since Tab leaves the focus on the button.
        SetFocus(view);
        ASSERT_EQ(GetFocus(), view) << c.name;
        // Posted rather than sent: a sent key would go straight to the view's window procedure and
        // bypass the message loop, where dialog keys are handled.
        PostMessageW(view, WM_KEYDOWN, c.key, 1);
        PostMessageW(view, WM_KEYUP, c.key, 0xC0000001);
        const bool reached = PumpUntil(
            [&] {
                return c.command != 0 ? !pageCommands.empty()
                                      : GetFocus() == GetDlgItem(page, IDOK);
            },
            5000, page);
        EXPECT_TRUE(reached) << c.name;
        // If no command came, the failure is already reported, and reading the first entry of an
        // empty vector would be undefined.
        if (c.command != 0 && !pageCommands.empty()) {
            EXPECT_EQ(pageCommands[0], c.command) << c.name;
        }
    }
    DestroyWindow(page);
}

struct PathCase {
    const wchar_t *given;
    const wchar_t *opened;
};

TEST(RichViewPaths, NormalizesRunsOfBackslashes) {
    const PathCase cases[] = {
        {L"C:\\Temp\\qk1234ABCD\\\\qkwelcEnglish.md", L"C:\\Temp\\qk1234ABCD\\qkwelcEnglish.md"},
        {L"C:\\\\\\a\\\\b\\", L"C:\\a\\b\\"},
        {L"\\\\server\\share\\\\x.md", L"\\\\server\\share\\x.md"},
        {L"\\\\\\\\server\\x", L"\\\\server\\x"},
        {L"\\\\?\\C:\\a\\\\b", L"\\\\?\\C:\\a\\b"},
        {L"\\single\\\\root", L"\\single\\root"},
        {L"plain.md", L"plain.md"},
        {L"", L""},
    };
    for (const PathCase &c : cases) {
        EXPECT_EQ(NormalizeBackslashes(c.given), c.opened) << Narrow(c.given);
    }
    EXPECT_EQ(NormalizeBackslashes(nullptr), L"");
}

TEST(RichViewPaths, OpensOnlyWebAndMailLinks) {
    struct Case {
        const wchar_t *url;
        bool openable;
    };
    // The scheme is matched without regard to case and must stand at the very start, so a leading
    // space is refused. "http:" alone is not enough, and "httpx:" shows that sharing the first
    // letters does not count.
    const Case cases[] = {
        {L"https://example.com/", true},
        {L"http://example.com", true},
        {L"HTTPS://EXAMPLE.COM", true},
        {L"mailto:someone@example.com", true},
        {L"http:", false},
        {L"file:///C:/Windows/notepad.exe", false},
        {L"C:\\Windows\\System32\\cmd.exe", false},
        {L"javascript:alert(1)", false},
        {L"ms-settings:", false},
        {L"\\\\server\\share\\run.exe", false},
        {L"httpx://example.com", false},
        {L" https://example.com", false},
        {L"", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsOpenableLinkUrl(c.url), c.openable) << Narrow(c.url);
    }
    EXPECT_FALSE(IsOpenableLinkUrl(nullptr));
}

}  // namespace
