// What inspect and verify print.
#pragma once

#include <ostream>

#include "packager/package_reader.h"

namespace qkpack {

void PrintInspection(const PackageInfo &info, std::ostream &out);
void PrintInspectionJson(const PackageInfo &info, std::ostream &out);

// The verify report; the caller decides the exit code from info.problems.
void PrintVerification(const PackageInfo &info, std::ostream &out);

// "2024-05-01T12:00:00Z", with a fraction when the time has one.
std::string FormatFileTime(uint64_t fileTime);

}  // namespace qkpack
