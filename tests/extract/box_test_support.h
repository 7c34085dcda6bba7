// Runs the probe program (the real RunWithRuntime over the runtime double)
// under the UI driver and checks the boxes it showed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui_driver.h"

extern const wchar_t kTitle[];
// Double script lines that lead through the welcome, read-me and folder pages.
extern const wchar_t kThroughFolder[];
extern const std::vector<int> kOk;

struct ProbeRun {
    UiRunResult ui;
    std::wstring destination;  // trailing backslash
};

// Runs the probe over a fixture with the double's script; the destination
// (the documents folder, trailing backslash) is a fresh scratch folder
// unless one is given.
ProbeRun RunProbe(const std::wstring &fixture, const std::wstring &doubleScript, const UiScript &ui,
                  const std::wstring &destination = L"");

// The message boxes of a run, in order of appearance.
std::vector<const UiWindowRecord *> MessageBoxes(const UiRunResult &result);

std::vector<int> ButtonIds(const UiWindowRecord &box);
int DefaultButton(const UiWindowRecord &box);

struct BoxExpectation {
    std::wstring caption;
    std::wstring text;
    std::vector<int> buttons;
    UiIconKind icon;
    bool topmost;
    std::wstring ownerCaption;  // "" for a box without owner
};

void ExpectBox(const UiRunResult &result, const UiWindowRecord *box, const BoxExpectation &e);

// The extraction's own error box with this text.
BoxExpectation ExtractionError(const std::wstring &text);
// The wizard's box after a failed extraction with this code.
BoxExpectation WizardError(int code);

// Answers "Error while unpacking archive" and then the wizard's error box.
void AnswerFailureBoxes(UiScript &ui);
