// The double expands as the library does, with the library's own code and
// texts: the wizard and extraction tests lean on that.
#include <gtest/gtest.h>

#include <string>

#include "double_client.h"
#include "runtime/runtime_library.h"

namespace {

TEST(RuntimeDoubleExpansion, FollowsTheLibrarysRules) {
    StartRuntimeDouble(L"");
    SetVar(L"Name", L"value");
    SetVar(L"TWICE", L"%Name%%Name%");
    struct Case {
        const wchar_t *expression;
        const wchar_t *expected;
    };
    const Case cases[] = {
        {L"%Name%", L"value"},
        {L"%NAME%", L"%NAME%"},  // names match exactly
        {L"%TWICE%", L"valuevalue"},
        {L"%d%Name%", L"%dvalue"},
        {L"100%", L"100%"},
        {L"#WizDirTitle", L"Destination Folder for Files"},  // from the language file
        {L"#wizdirtitle", L"Destination Folder for Files"},  // keys without case
        {L"#NoSuchKey", L"#NoSuchKey"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(EvalVar(c.expression), c.expected) << c.expression;
    }
}

TEST(RuntimeDoubleExpansion, CutsWithoutSplittingASurrogatePair) {
    StartRuntimeDouble(L"");
    SetVar(L"PAIR", L"a\U0001F600");
    wchar_t buffer[3];
    EvalVarBuf(L"%PAIR%", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, L"a");
}

}  // namespace
