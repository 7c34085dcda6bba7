/*
 * Redirects a scripted run's temporary files into `temp`, then counts leftovers by name prefix
 * once it returns.
 */
#include "private_temp_run.h"

#include <filesystem>

#include "gtest/gtest.h"

namespace fs = std::filesystem;

UiRunResult RunWithPrivateTemp(const std::wstring &package, const std::vector<std::wstring> &args,
                               const UiScript &script, const std::wstring &temp,
                               UiRunOptions options) {
    fs::create_directories(temp);
    // `options` is a by-value copy, so the caller's environment list stays unchanged.
    options.environment.push_back(L"TMP=" + temp);
    options.environment.push_back(L"TEMP=" + temp);
    UiRunResult result = RunScripted(package, args, script, options);
    size_t left = 0;
    std::error_code error;
    for (const auto &item : fs::directory_iterator(temp, error)) {
        // Searching back from position 0 matches only a prefix: `qk1` counts, `aqk` doesn't.
        left += item.path().filename().wstring().rfind(L"qk", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(left, 0u) << "a staging folder was left in " << Narrow(temp);
    return result;
}
