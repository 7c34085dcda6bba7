// A package run with a temporary folder of its own, for the end-to-end
// tests: what the run leaves there shows whether its staging folder went.
#pragma once

#include <string>
#include <vector>

#include "ui_driver.h"

// Runs `package` with TMP and TEMP set to `temp` (made when missing) and
// then checks (a gtest expectation) that no staging folder is left in it.
UiRunResult RunWithPrivateTemp(const std::wstring &package, const std::vector<std::wstring> &args,
                               const UiScript &script, const std::wstring &temp,
                               UiRunOptions options);
