// build: a package from its description and the files installed with the
// tool (share/qkpack beside bin/): the generic stub, branded with the
// description's title, icon and version block; the default runtime folder
// (library, data files, pages, pictures) with the description's pages,
// texts, file rules and defaults applied; the payload as pack makes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qkpack {

constexpr char kGenericStubName[] = "qkstub.exe";
constexpr char kRuntimeFolderName[] = "runtime";
// Defaults of package variables, read by the runtime library.
constexpr char kPackageDefaultsName[] = "qkpkg.dat";

struct BuildOptions {
    std::string description;
    std::string output;     // empty: the description's
    std::string toolFiles;  // empty: share/qkpack beside the program's folder
#ifdef _WIN32
    std::string sevenZip = "7z";
#else
    std::string sevenZip = "7zz";
#endif
    std::string osslsigncode = "osslsigncode";
    std::optional<int64_t> sourceDateEpoch;
};

struct BuildResult {
    std::string output;
    uint32_t stubBytes = 0;     // the generic stub
    uint32_t brandedBytes = 0;  // after branding
    uint64_t packageBytes = 0;
    bool signedPackage = false;
    std::vector<std::string> notes;
};

// The folder of the tool's own files: `given`, else share/qkpack beside the
// program's folder. Throws PackError when the generic stub is not there.
std::string FindToolFiles(const std::string &given);

// Throws DescriptionError for mistakes in the description (nothing is
// written then) and PackError for refusals; a refused package never
// replaces an existing file.
BuildResult BuildPackage(const BuildOptions &options);

}  // namespace qkpack
