// The package description: one TOML file naming everything a vendor
// chooses (title, icon, version block, payload, pages, texts, file rules,
// signing). Paths in it are relative to the file's own folder. Reading it
// checks everything `build` needs before anything is written, and reports
// every mistake as "file:line:column: message".
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "packager/input_tree.h"

namespace qkpack {

// The description's mistakes, one "file:line:column: message" a line.
class DescriptionError : public PackError {
  public:
    explicit DescriptionError(const std::vector<std::string> &problems);
    const std::vector<std::string> &problems() const { return problems_; }

  private:
    std::vector<std::string> problems_;
};

struct SourceSpot {
    uint32_t line = 0;
    uint32_t column = 0;
};

struct VersionDescription {
    uint16_t fileVersion[4] = {1, 0, 0, 0};
    uint16_t productVersion[4] = {1, 0, 0, 0};
    std::string fileVersionText = "1.0.0.0";
    std::string productVersionText = "1.0.0.0";
    std::string company;
    std::string product;      // default: the title
    std::string description;  // default: the title
    std::string copyright;
};

struct TextOverride {
    std::string key;  // as written, without '#'
    std::string text;
};

struct SigningDescription {
    std::string certificate;
    std::string key;
    std::string pkcs12;
    std::string passwordFile;
    std::string description;  // default: the title
    std::string url;
    std::string timestampUrl;
};

struct PageFiles {
    // Empty: the tool's own file.
    std::string welcome;
    std::string readme;
    std::string final;
    std::string header;  // PNG
    std::string side;    // PNG
};

// One task of the final page ([[task]]).
struct TaskDescription {
    std::string caption;  // "#Key" (a text of the language file) or literal text
    bool checked = false;
    std::string action;  // "open-folder", "open-file" or "run"
    std::string path;    // below the destination, as written ("" is the destination)
    std::string arguments;
};

struct PackageDescription {
    std::string path;  // of the description itself
    std::string title;
    std::string output;                           // resolved path of the package to write
    std::string icon;                             // empty: the stub's own icon
    std::string destination;                      // template of the default folder
    std::string unattendedOverwrite;              // "", "overwrite" or "skip"
    std::vector<std::string> languages = {"en"};  // tags of the languages carried, in order
    VersionDescription version;

    std::string payloadFolder;
    std::vector<InputFile> payloadFiles;  // after the excludes
    std::vector<std::vector<std::string>> solidGroups;

    PageFiles pages;
    std::vector<TextOverride> texts;
    std::optional<std::vector<std::string>> fileRules;  // lines of the rules file
    std::optional<SigningDescription> sign;
    std::vector<TaskDescription> tasks;  // at most two, in page order
};

// What the reader checks the description against.
struct DescriptionContext {
    std::set<std::string> textKeys;               // the language file's keys, lower case
    std::set<std::string> languageTags = {"en"};  // the languages shipped with the tool
    std::optional<int64_t> sourceDateEpoch;
};

// Reads and checks the description. Throws DescriptionError listing every
// mistake found (a TOML syntax error stops at the first).
PackageDescription ReadPackageDescription(const std::string &path,
                                          const DescriptionContext &context);

}  // namespace qkpack
