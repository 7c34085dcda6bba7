/*
 * Runs the probe program on a package fixture under the UI driver and checks the message boxes it
 * showed. A run first hands the double its script, then starts the probe, and the returned result
 * holds one record for each window seen. The filter picks the boxes out of those records as
 * pointers into the result, so the result has to outlive them.
 */
#include "box_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "double_client.h"
#include "tests/support/payload_fixtures.h"

const wchar_t kTitle[] = L"Probe Package";
// Ends in a newline, so tests append further script lines directly.
const wchar_t kThroughFolder[] = L"dlgwizwelc 1\ndlgwizreadme 1\ndlgwizseldir 1\n";
const std::vector<int> kOk = {IDOK};

namespace {

// The probe is expected beside the test executable; rfind + 1 keeps the backslash.
std::wstring ProbePath() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text = path;
    return text.substr(0, text.rfind(L'\\') + 1) + L"wizard_probe.exe";
}

}  // namespace

ProbeRun RunProbe(const std::wstring &fixture, const std::wstring &doubleScript, const UiScript &ui,
                  const std::wstring &destination) {
    std::wstring documents = destination.empty() ? ScratchFolder(L"boxes-out") : destination;
    // Drops the last character unseen, so a destination given without its trailing backslash would
    // lose a letter of its name.
    std::wstring withoutSeparator = documents.substr(0, documents.size() - 1);
    StartRuntimeDouble(doubleScript, withoutSeparator);
    UiRunOptions options;
    options.timeoutMs = 60000;
    ProbeRun run{RunScripted(ProbePath(), {PackagePath(fixture), L"0"}, ui, options), documents};
    return run;
}

std::vector<const UiWindowRecord *> MessageBoxes(const UiRunResult &result) {
    std::vector<const UiWindowRecord *> boxes;
    for (const UiWindowRecord &window : result.windows) {
        // System dialogs share the class #32770, so the folder browser is told apart by its
        // caption.
        if (window.className == L"#32770" && window.caption != L"Browse for Folder") {
            boxes.push_back(&window);
        }
    }
    return boxes;
}

std::vector<int> ButtonIds(const UiWindowRecord &box) {
    std::vector<int> ids;
    for (const UiControlRecord &control : box.controls) {
        if (control.isButton && control.visible) {
            ids.push_back(control.id);
        }
    }
    // Expectations therefore list IDs in ascending order: IDCANCEL 2, IDTRYAGAIN 10, IDCONTINUE
    // 11.
    std::sort(ids.begin(), ids.end());
    return ids;
}

int DefaultButton(const UiWindowRecord &box) {
    for (const UiControlRecord &control : box.controls) {
        if (control.isButton && control.isDefault) {
            return control.id;
        }
    }
    return -1;
}

void ExpectBox(const UiRunResult &result, const UiWindowRecord *box, const BoxExpectation &e) {
    // A fatal assertion leaves just this helper, not the calling test.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->caption, e.caption);
    std::wstring texts = box->TextsOf(L"Static");
    // A substring match, so e.text may be part of the box's text.
    EXPECT_NE(texts.find(e.text), std::wstring::npos) << Narrow(texts);
    EXPECT_EQ(ButtonIds(*box), e.buttons) << Narrow(e.text);
    EXPECT_EQ(box->icon, e.icon) << Narrow(e.text);
    // Wine shows an MB_TOPMOST box without WS_EX_TOPMOST; Windows does not.
    if (!(e.topmost && UiRunningUnderWine())) {
        EXPECT_EQ(box->topmost, e.topmost) << Narrow(e.text);
    }
    if (e.ownerCaption.empty()) {
        EXPECT_EQ(box->owner, nullptr) << Narrow(e.text);
    } else {
        // Guards the index below; the box must come from this same result.
        ASSERT_GE(box->ownerIndex, 0) << Narrow(e.text);
        EXPECT_EQ(result.windows[box->ownerIndex].caption, e.ownerCaption);
    }
}

// Topmost, unlike the wizard's box.
BoxExpectation ExtractionError(const std::wstring &text) {
    return BoxExpectation{kTitle, text, kOk, UiIconKind::Error, true, L""};
}

BoxExpectation WizardError(int code) {
    return BoxExpectation{kTitle,
                          L"An unexpected error occurred while unpacking file(s). Error code: " +
                              std::to_wstring(code),
                          kOk,
                          UiIconKind::Error,
                          false,
                          L""};
}

// Appends to the script, so steps for earlier boxes must be added first.
void AnswerFailureBoxes(UiScript &ui) {
    ui.Step().WaitCaption(kTitle).WaitText(L"Error while unpacking archive").Click(IDOK);
    ui.Step().WaitCaption(kTitle).WaitText(L"An unexpected error occurred").Click(IDOK);
}
