// Capacities of the program's fixed buffers, in UTF-16 units including the
// terminating NUL, and a count helper.
#pragma once

#include <stddef.h>

constexpr int kShortPathCapacity = 260;  // where a Windows call limits a path
constexpr int kPathCapacity = 782;       // general paths and expanded texts
constexpr int kMessageCapacity = 520;    // short messages, the folder field
constexpr int kNumberCapacity = 33;      // decimal numbers
constexpr int kFlagBytes = 8;            // flags read through EvalVarBuf

template <typename T, size_t N>
constexpr int CountOf(const T (&)[N]) {
    return static_cast<int>(N);
}
