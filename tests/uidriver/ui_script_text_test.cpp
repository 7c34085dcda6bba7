// The text form of scripts and the quoting of arguments.
#include <gtest/gtest.h>

#include "ui_driver.h"

#include <shellapi.h>

namespace {

// Covers the accepted grammar in one script, with both line endings mixed. The C++ literal adds
// its own layer of escapes: the parser sees \"Error\" inside the quotes and must return the bare
// quotes.
TEST(UiScriptText, ParsesStepsCriteriaAndActions) {
    const wchar_t *text =
        L"# comment line\r\n"
        L"window caption=\"Test Package\" text=\"Fatal \\\"Error\\\"\\r\\n\" class=#32770 "
        L"control=2 timeout=5000\r\n"
        L"  settext 20 \"C:\\\\target folder\"   # trailing comment\n"
        L"  check 21\n"
        L"  uncheck 0x16\n"
        L"  key esc\n"
        L"  key Enter\n"
        L"  key 65\n"
        L"  command 2\n"
        L"  close\n"
        L"  sysclose\n"
        L"  screenshot \"shot one.png\"\n"
        L"  gone\n"
        L"  watch\n"
        L"  wait 10\n"
        L"  click 1\n"
        L"\n"
        L"window\n"
        L"no-more-windows\n";
    UiScript script;
    std::wstring error;
    ASSERT_TRUE(ParseUiScript(text, script, error)) << Narrow(error);
    ASSERT_EQ(script.steps.size(), 2u);
    EXPECT_TRUE(script.noMoreWindows);
    const UiStep &s = script.steps[0];
    EXPECT_TRUE(s.hasCaption);
    EXPECT_EQ(s.caption, L"Test Package");
    EXPECT_EQ(s.textFragment, L"Fatal \"Error\"\r\n");
    EXPECT_EQ(s.className, L"#32770");
    EXPECT_EQ(s.requiredControlId, 2);
    EXPECT_EQ(s.timeoutMs, 5000u);

    // Mirrors the fields of an action so that a full row is compared, including the ones a kind
    // leaves at 0 or empty.
    struct Expected {
        UiActionKind kind;
        int id;
        int value;
        const wchar_t *text;
    };
    // Rows follow the script's order, which must be kept. The second SetCheck row expects 22
    // because the script writes that id as 0x16, and the three Key rows cover a lower-case name, a
    // mixed-case name and a plain number.
    const Expected actions[] = {
        {UiActionKind::SetText, 20, 0, L"C:\\target folder"},
        {UiActionKind::SetCheck, 21, 1, L""},
        {UiActionKind::SetCheck, 22, 0, L""},
        {UiActionKind::Key, 0, VK_ESCAPE, L""},
        {UiActionKind::Key, 0, VK_RETURN, L""},
        {UiActionKind::Key, 0, 65, L""},
        {UiActionKind::Command, 2, 0, L""},
        {UiActionKind::Close, 0, 0, L""},
        {UiActionKind::SysClose, 0, 0, L""},
        {UiActionKind::Screenshot, 0, 0, L"shot one.png"},
        {UiActionKind::WaitGone, 0, 0, L""},
        {UiActionKind::Watch, 0, 0, L""},
        {UiActionKind::Wait, 0, 10, L""},
        {UiActionKind::Click, 1, 0, L""},
    };
    // Has to stop the test on a mismatch: the loop below uses one index for both lists and would
    // run past the end of the table.
    ASSERT_EQ(s.actions.size(), sizeof(actions) / sizeof(actions[0]));
    for (size_t i = 0; i < s.actions.size(); ++i) {
        EXPECT_EQ(s.actions[i].kind, actions[i].kind) << i;
        EXPECT_EQ(s.actions[i].id, actions[i].id) << i;
        EXPECT_EQ(s.actions[i].value, actions[i].value) << i;
        EXPECT_EQ(s.actions[i].text, actions[i].text) << i;
    }
    // A bare window line must leave the criteria unset, and the actions of the first step must not
    // leak into the second.
    const UiStep &any = script.steps[1];
    EXPECT_FALSE(any.hasCaption);
    EXPECT_TRUE(any.textFragment.empty() && any.className.empty() && any.actions.empty());
}

// Each case fails at a known line, and the number must count from 1. They cover an action before
// any window, an open quote, missing or surplus arguments, unknown words, bad criteria and a line
// after no-more-windows.
TEST(UiScriptText, RejectsBadLinesWithTheirNumber) {
    struct Case {
        const wchar_t *text;
        const wchar_t *error;
    };
    const Case cases[] = {
        {L"click 1\n", L"line 1: "},
        {L"window caption=\"x\n", L"line 1: unclosed quote"},
        {L"window\n  click\n", L"line 2: "},
        {L"window\n  click one\n", L"line 2: "},
        {L"window\n  key banana\n", L"line 2: "},
        {L"window\n  jump 3\n", L"line 2: "},
        {L"window size=3\n", L"line 1: "},
        {L"window timeout=0\n", L"line 1: "},
        {L"window loose\n", L"line 1: "},
        {L"window\nno-more-windows\nwindow\n", L"line 3: "},
        {L"window\n  settext 20\n", L"line 2: "},
        {L"window\n  watch 1\n", L"line 2: "},
    };
    for (const Case &c : cases) {
        UiScript script;
        std::wstring error;
        EXPECT_FALSE(ParseUiScript(c.text, script, error)) << Narrow(c.text);
        // A search from the end limited to position 0 is a prefix test, so most cases fix the line
        // number but leave the wording of the reason free.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << Narrow(c.text) << " -> " << Narrow(error);
    }
}

// Round trip through the system's own splitter, with the inputs that break naive quoting: an empty
// argument, inner quotes, backslashes at the end and backslashes right before a quote.
TEST(UiScriptText, QuotedArgumentsComeBackUnchanged) {
    const wchar_t *args[] = {L"plain",    L"two words", L"",
                             L"q\"uote",  L"trail\\",   L"C:\\x y\\",
                             L"a\\\\\"b", L"tab\there", L"\\\\server\\share"};
    std::wstring line = L"prog.exe";
    for (const wchar_t *a : args) line += L" " + QuoteArgument(a);
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(line.c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    // Nine arguments and the program name make ten. A quoting mistake often splits or merges
    // arguments, so the count is checked before argv is indexed by it.
    ASSERT_EQ(argc, static_cast<int>(1 + sizeof(args) / sizeof(args[0])));
    // Starts at 1 because argv[0] is the program name, which is split by simpler rules; hence args
    // is read at i - 1.
    for (int i = 1; i < argc; ++i) EXPECT_EQ(std::wstring(argv[i]), args[i - 1]) << i;
    // The array and its strings are one block that the caller frees with LocalFree.
    LocalFree(argv);
}

}  // namespace
