// Shared set-up of the wizard's in-process tests: the launcher's record as a
// package with an empty image would have it, and the payload fixtures.
#pragma once

#include <string>

#include "tests/support/payload_fixtures.h"

// Fills launcherState for a package whose payload starts at imageEnd + 18
// and tells the double the launcher's variables (APPTITLE, ARCNAME, ...).
void SeedLauncher(const std::wstring &packagePath, unsigned imageEnd = 0);

// The text of a double's controls line for the dialog ("" when none):
// the n-th such line (0 first).
std::wstring ControlsLine(const std::wstring &dialog, size_t n = 0);

// The flags of one control in a controls line, e.g. "ev" or "dvf".
std::wstring ControlFlags(const std::wstring &line, int id);

// Names of the dialogs shown, in order, from the log.
std::wstring DialogsShown();
