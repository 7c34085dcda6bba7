// Runs the external programs the packager drives (7zz, osslsigncode) with
// an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace qkpack {

struct ToolResult {
    int exitCode = -1;   // -1 when the program could not be started or was killed
    std::string output;  // standard output and error, for the message on failure
};

ToolResult RunTool(const std::vector<std::string> &argv, const std::string &workingFolder = "");

// A fresh folder under TMPDIR, removed with everything in it on destruction.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace qkpack
