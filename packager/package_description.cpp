/*
 * Reads a TOML package description, checks it and returns it as a PackageDescription, or throws a
 * DescriptionError with the problems found. Reader::Read parses the text, then CheckShape notes
 * which tables exist and which values have the right type. The section readers fetch only those
 * values, fill in defaults and check the contents. Apart from an unreadable file or a syntax
 * error, problems are collected with their line and column until the end, so one run can report
 * many. The section order matters: the title and the output path are used by later sections, and
 * the tasks are checked against the payload's files.
 */
#include "packager/package_description.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <toml++/toml.h>

#include "format/entry_name_rule.h"
#include "packager/description_values.h"
#include "packager/host_files.h"
#include "packager/picture_files.h"
#include "packager/text_utf.h"

namespace qkpack {
namespace fs = std::filesystem;

namespace {

// The launcher keeps the title and the folder in buffers of 260 units.
constexpr size_t kMaxTitleUnits = 259;

// CheckShape tests only the TOML type, so the file, folder and output kinds count as plain strings
// there. Whether the path exists is tested when the section is read.
enum class Kind {
    kText,        // a string
    kFile,        // a string naming an existing file
    kFolder,      // a string naming an existing folder
    kOutputPath,  // a string naming a file to write
    kTextList,    // an array of strings
    kTextGroups,  // an array of arrays of strings
};

struct KeySpec {
    const char *name;
    Kind kind;
};

// Every table and key the description knows. A new key is one more row
// here and one more read below.
struct TableSpec {
    const char *name;
    std::vector<KeySpec> keys;
    bool anyTextKey;  // [texts]: the keys are the language file's
};

// This list and the section readers must agree. A key that is read but not listed is reported as
// unknown, and Value returns null for it. The tasks are missing here because CheckShape sets them
// aside before it searches this list.
const std::vector<TableSpec> kTables = {
    {"package",
     {{"title", Kind::kText},
      {"output", Kind::kOutputPath},
      {"icon", Kind::kFile},
      {"destination", Kind::kText},
      {"unattended_overwrite", Kind::kText},
      {"languages", Kind::kTextList}},
     false},
    {"version",
     {{"file_version", Kind::kText},
      {"product_version", Kind::kText},
      {"company", Kind::kText},
      {"product", Kind::kText},
      {"description", Kind::kText},
      {"copyright", Kind::kText}},
     false},
    {"payload",
     {{"folder", Kind::kFolder}, {"solid_groups", Kind::kTextGroups}, {"exclude", Kind::kTextList}},
     false},
    {"pages",
     {{"welcome", Kind::kFile},
      {"readme", Kind::kFile},
      {"final", Kind::kFile},
      {"header_picture", Kind::kFile},
      {"side_picture", Kind::kFile}},
     false},
    {"texts", {}, true},
    {"files", {{"rules", Kind::kTextList}}, false},
    {"sign",
     {{"certificate", Kind::kFile},
      {"key", Kind::kFile},
      {"pkcs12", Kind::kFile},
      {"password_file", Kind::kFile},
      {"description", Kind::kText},
      {"url", Kind::kText},
      {"timestamp_url", Kind::kText}},
     false},
};

// The article is part of the result, since the messages put it right after "not". The three date
// and time types share the default case.
const char *TypeName(const toml::node &node) {
    switch (node.type()) {
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a number";
        case toml::node_type::boolean:
            return "a boolean";
        default:
            return "a date or time";
    }
}

// Length limits count UTF-16 units: two letters and one emoji make 4. The conversion result is not
// looked at, because the strings passed in come from a parsed TOML document, which is UTF-8.
size_t Utf16Length(const std::string &utf8) {
    std::u16string wide;
    Utf8ToUtf16(utf8, &wide);
    return wide.size();
}

// Tabs and line breaks count as control characters, so this is also the test for "one line".
// Without the cast, bytes from 0x80 up would be negative where char is signed and every accented
// letter would match.
bool HasControlCharacter(const std::string &text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Gives an empty vector when the file cannot be opened. The callers pass only paths that
// ExistingPath has just found.
std::vector<uint8_t> FileBytes(const std::string &path) {
    std::ifstream file(FilePath(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

// Holds the state of one run and is meant for a single call of Read, since problems and results
// only accumulate. The table and node pointers it keeps lead into document_, which must not change
// once CheckShape has run.
class Reader {
  public:
    // The context is kept by reference and must outlive the reader. Relative paths in the
    // description are resolved against the folder taken from its own path.
    Reader(const std::string &path, const DescriptionContext &context)
        : path_(path), context_(context) {
        folder_ = FilePath(path).parent_path();
    }

    PackageDescription Read() {
        description_.path = path_;
        std::ifstream file(FilePath(path_), std::ios::binary);
        if (!file) {
            throw DescriptionError({path_ + ":1:1: cannot read the description"});
        }
        std::stringstream content;
        content << file.rdbuf();
        const std::string text = content.str();
        try {
            document_ = toml::parse(std::string_view(text), std::string_view(path_));
        } catch (const toml::parse_error &error) {
            // Without a parsed tree there is nothing further to check, so a syntax error is
            // reported alone.
            Problem(error.source(), std::string(error.description()));
            throw DescriptionError(problems_);
        }
        // CheckShape has to come first, because the reads below see only what it records.
        // ReadPackage precedes the sections that use the title or the output path, and ReadPayload
        // precedes ReadTasks, which looks its paths up in the payload files.
        CheckShape();
        ReadPackage();
        ReadVersion();
        ReadPayload();
        ReadPages();
        ReadTexts();
        ReadFileRules();
        ReadSigning();
        ReadTasks();
        // The description is returned only when no problem was recorded. The readers may therefore
        // store a value they have just complained about.
        if (!problems_.empty()) {
            throw DescriptionError(problems_);
        }
        return description_;
    }

  private:
    void Problem(const toml::source_region &where, const std::string &message) {
        Problem(SourceSpot{where.begin.line, where.begin.column}, message);
    }

    void Problem(SourceSpot where, const std::string &message) {
        if (where.line == 0) {
            where = {1, 1};
        }
        problems_.push_back(path_ + ":" + std::to_string(where.line) + ":" +
                            std::to_string(where.column) + ": " + message);
    }

    // An empty array passes, so a reader that needs at least one item has to test for that itself.
    static bool IsStringArray(const toml::node &node) {
        const toml::array *array = node.as_array();
        return array && std::all_of(array->begin(), array->end(),
                                    [](const toml::node &item) { return item.is_string(); });
    }

    // Must stay in step with KindName, which words the same cases for the message.
    bool HasKind(const toml::node &node, Kind kind) {
        switch (kind) {
            case Kind::kTextList:
                return IsStringArray(node);
            case Kind::kTextGroups: {
                const toml::array *array = node.as_array();
                return array && std::all_of(array->begin(), array->end(), IsStringArray);
            }
            default:
                return node.is_string();
        }
    }

    static const char *KindName(Kind kind) {
        switch (kind) {
            case Kind::kTextList:
                return "an array of strings";
            case Kind::kTextGroups:
                return "an array of arrays of strings";
            default:
                return "a string";
        }
    }

    // Unknown tables and keys, and values of the wrong type. A value of the
    // wrong type is left out of what the reads below see.
    void CheckShape() {
        for (auto &&[key, node] : document_) {
            const std::string name(key.str());
            // ReadTasks checks the shape of the tasks itself, because they form an array of tables
            // and not one table with fixed keys.
            if (name == "task") {
                tasks_ = &node;
                taskKey_ = Spot(node);
                continue;
            }
            auto spec = std::find_if(kTables.begin(), kTables.end(),
                                     [&](const TableSpec &t) { return name == t.name; });
            if (spec == kTables.end()) {
                Problem(key.source(), "unknown " + std::string(node.is_table() ? "table" : "key") +
                                          " '" + name + "'");
                continue;
            }
            const toml::table *table = node.as_table();
            if (!table) {
                Problem(key.source(), "'" + name + "' must be a table, not " + TypeName(node));
                continue;
            }
            // Recorded even if some of its keys turn out wrong, so that the readers do not call a
            // table missing that was written.
            tables_[name] = table;
            for (auto &&[itemKey, item] : *table) {
                const std::string itemName(itemKey.str());
                // The names in [texts] are checked in ReadTexts. These nodes never enter valid_,
                // so they can only be reached through Table, not through Value.
                if (spec->anyTextKey) {
                    if (!item.is_string()) {
                        Problem(item.source(), "the text '" + itemName +
                                                   "' must be a string, not " + TypeName(item));
                    }
                    continue;
                }
                auto keySpec = std::find_if(spec->keys.begin(), spec->keys.end(),
                                            [&](const KeySpec &k) { return itemName == k.name; });
                if (keySpec == spec->keys.end()) {
                    Problem(itemKey.source(), "unknown key '" + itemName + "' in [" + name + "]");
                    continue;
                }
                if (!HasKind(item, keySpec->kind)) {
                    // An array with the wrong contents gets its own wording. Otherwise the message
                    // would read "must be an array of strings, not an array".
                    Problem(item.source(),
                            "'" + itemName + "' must be " + KindName(keySpec->kind) + ", not " +
                                (item.is_array() ? "an array of other values" : TypeName(item)));
                    continue;
                }
                // The node's address serves as its identity, and Value looks it up again later.
                valid_.insert(&item);
            }
        }
    }

    const toml::table *Table(const char *name) const {
        auto found = tables_.find(name);
        return found == tables_.end() ? nullptr : found->second;
    }

    // Null stands for an absent key as well as for one whose type was refused. A non-null node has
    // the type kTables asks for, so callers convert it without another test.
    const toml::node *Value(const char *table, const char *key) const {
        const toml::table *t = Table(table);
        const toml::node *node = t ? t->get(key) : nullptr;
        return node && valid_.count(node) ? node : nullptr;
    }

    // Only for keys of a string kind: on a list node as_string() gives null, and this line would
    // dereference it.
    std::optional<std::string> Text(const char *table, const char *key) const {
        const toml::node *node = Value(table, key);
        if (!node) {
            return std::nullopt;
        }
        return node->as_string()->get();
    }

    SourceSpot Spot(const toml::node &node) const {
        return {node.source().begin.line, node.source().begin.column};
    }

    // A missing table has no position, so the problem is placed at the start of the file.
    SourceSpot TableSpot(const char *table) const {
        const toml::table *t = Table(table);
        return t ? Spot(*t) : SourceSpot{1, 1};
    }

    // For a description in "/w/pkg" the value "art/a.ico" becomes "/w/pkg/art/a.ico". An absolute
    // path is kept, and ".." parts are not resolved here.
    std::string Resolve(const std::string &value) const {
        const fs::path given = FilePath(value);
        return PathText(given.is_absolute() ? given : folder_ / given);
    }

    // The resolved path of an existing file or folder, or empty after a
    // problem.
    std::string ExistingPath(const char *table, const char *key, bool folder) {
        const toml::node *node = Value(table, key);
        if (!node) {
            return "";
        }
        const std::string value = node->as_string()->get();
        const std::string path = Resolve(value);
        FileFacts facts;
        // An empty value has to be ruled out first: it would resolve to the description's own
        // folder and pass as an existing folder.
        const bool found = !value.empty() && ReadFileFacts(path, &facts);
        const FileFacts::Kind wanted = folder ? FileFacts::kFolder : FileFacts::kRegular;
        if (!found || facts.kind != wanted) {
            Problem(Spot(*node), std::string(found ? "not a " : "cannot find the ") +
                                     (folder ? "folder" : "file") + " '" + value +
                                     "' (paths are relative to the description's folder)");
            return "";
        }
        return path;
    }

    void ReadPackage() {
        const std::optional<std::string> title = Text("package", "title");
        if (!title) {
            // Tells a missing title from one CheckShape has already reported. "title = 5" and
            // "package = 3" both count as given, so they do not draw a second message.
            const bool given = Table("package") ? Table("package")->contains("title")
                                                : document_.contains("package");
            if (!given) {
                Problem(TableSpot("package"), Table("package")
                                                  ? "[package] needs a title"
                                                  : "the description needs a [package] table "
                                                    "with a title");
            }
        } else if (title->empty() || HasControlCharacter(*title) ||
                   Utf16Length(*title) > kMaxTitleUnits) {
            Problem(Spot(*Value("package", "title")), "the title must be one line of 1 to " +
                                                          std::to_string(kMaxTitleUnits) +
                                                          " characters");
        } else {
            // Stored only when it passes, so an empty title tells the later sections that the
            // title was missing or refused.
            description_.title = *title;
        }
        // The substitute only lets the remaining checks go on. Without a usable title a problem is
        // already recorded, and Read will throw.
        const std::string titleOrName = description_.title.empty() ? "Package" : description_.title;

        const std::string output = Text("package", "output").value_or("setup.exe");
        // Resolved for the default too, which puts "setup.exe" beside the description. The checks
        // below apply only to a value that was written.
        description_.output = Resolve(output);
        if (const toml::node *node = Value("package", "output")) {
            const fs::path parent = FilePath(description_.output).parent_path();
            std::error_code error;
            const std::string extension = Lower(PathText(FilePath(output).extension()));
            // Upper case is accepted, as in "Setup.EXE". A bare ".exe" is refused, because the
            // filesystem library takes it for a name without an extension, and "out/" is refused
            // for having no file name.
            if (output.empty() || FilePath(output).filename().empty() || extension != ".exe") {
                // Windows starts nothing else; and the description or its
                // pictures can never be overwritten by mistake.
                Problem(Spot(*node), "'output' must name an .exe file");
            } else if (!fs::is_directory(parent, error)) {
                // The folder has to exist beforehand, as nothing here creates it.
                Problem(Spot(*node), "the folder of '" + output + "' does not exist");
            }
        }

        description_.icon = ExistingPath("package", "icon", false);
        if (!description_.icon.empty()) {
            std::vector<IconImage> images;
            // The icon is parsed here only to find problems early, and the images are dropped
            // again.
            const std::string problem = ReadIconFile(FileBytes(description_.icon), &images);
            if (!problem.empty()) {
                Problem(Spot(*Value("package", "icon")),
                        "the icon '" + *Text("package", "icon") + "' " + problem);
            }
        }

        // Without a written destination the package goes into a folder named after the title,
        // below %MYDOCDIR%. The checks that follow are for written values only.
        description_.destination =
            Text("package", "destination").value_or("%MYDOCDIR%\\" + FolderNameOf(titleOrName));
        if (const toml::node *node = Value("package", "destination")) {
            const std::string &d = description_.destination;
            if (d.empty() || HasControlCharacter(d) || d.find('"') != std::string::npos ||
                Utf16Length(d) > kMaxTitleUnits) {
                Problem(Spot(*node), "the destination must be a folder path of 1 to " +
                                         std::to_string(kMaxTitleUnits) +
                                         " characters without quotes");
            } else if (std::count(d.begin(), d.end(), '%') % 2 != 0) {
                // Only the number of signs is tested: "%A%\x" has two and passes, "50%\x" has one
                // and does not. Whether a variable of that name exists is not looked up here.
                Problem(Spot(*node),
                        "the destination has an unpaired '%': variables are "
                        "written %NAME%");
            }
        }

        if (const std::optional<std::string> answer = Text("package", "unattended_overwrite")) {
            if (*answer != "overwrite" && *answer != "skip") {
                Problem(
                    Spot(*Value("package", "unattended_overwrite")),
                    "'unattended_overwrite' is \"overwrite\" or \"skip\", not \"" + *answer + "\"");
            } else {
                description_.unattendedOverwrite = *answer;
            }
        }

        if (const toml::node *node = Value("package", "languages")) {
            // A written list replaces the languages the description starts with, it does not add
            // to them.
            description_.languages.clear();
            for (const toml::node &item : *node->as_array()) {
                const std::string tag = item.as_string()->get();
                if (!context_.languageTags.count(tag)) {
                    std::string shipped;
                    for (const std::string &known : context_.languageTags) {
                        shipped += (shipped.empty() ? "" : ", ") + known;
                    }
                    // The message lists all known tags, so the user can pick one without looking
                    // elsewhere.
                    Problem(Spot(item), "no language '" + tag +
                                            "' ships with qkpack (there are: " + shipped + ")");
                } else if (std::find(description_.languages.begin(), description_.languages.end(),
                                     tag) != description_.languages.end()) {
                    Problem(Spot(item), "the language '" + tag + "' is named twice");
                } else {
                    description_.languages.push_back(tag);
                }
            }
            // An empty array counts as an array of strings in CheckShape, so it has to be caught
            // here.
            if (node->as_array()->empty()) {
                Problem(Spot(*node), "a package carries at least one language");
            }
        }
    }

    void ReadVersion() {
        VersionDescription &version = description_.version;
        const std::string titleOrName = description_.title.empty() ? "Package" : description_.title;
        version.product = Text("version", "product").value_or(titleOrName);
        version.description = Text("version", "description").value_or(titleOrName);
        version.company = Text("version", "company").value_or("");
        version.copyright = Text("version", "copyright").value_or("");
        // Only written values are tested. The title used as a default has passed the same test in
        // ReadPackage.
        for (const char *key : {"company", "product", "description", "copyright"}) {
            if (const toml::node *node = Value("version", key)) {
                if (HasControlCharacter(node->as_string()->get())) {
                    Problem(Spot(*node), std::string("'") + key + "' must be one line");
                }
            }
        }
        if (const std::optional<std::string> text = Text("version", "file_version")) {
            const std::string problem = ParseVersion(*text, version.fileVersion);
            if (!problem.empty()) {
                Problem(Spot(*Value("version", "file_version")), problem);
            }
            version.fileVersionText = *text;
            std::copy(version.fileVersion, version.fileVersion + 4, version.productVersion);
            version.productVersionText = *text;
        }
        if (const std::optional<std::string> text = Text("version", "product_version")) {
            const std::string problem = ParseVersion(*text, version.productVersion);
            if (!problem.empty()) {
                Problem(Spot(*Value("version", "product_version")), problem);
            }
            version.productVersionText = *text;
        }
    }

    void ReadPayload() {
        const toml::node *folderNode = Value("payload", "folder");
        if (!folderNode) {
            // Same distinction as for the title: a folder or table of the wrong type was already
            // reported by CheckShape.
            const bool given = Table("payload") ? Table("payload")->contains("folder")
                                                : document_.contains("payload");
            if (!given) {
                Problem(TableSpot("payload"), Table("payload")
                                                  ? "[payload] needs a folder"
                                                  : "the description needs a [payload] table "
                                                    "with a folder");
            }
            return;
        }
        description_.payloadFolder = ExistingPath("payload", "folder", true);
        if (description_.payloadFolder.empty()) {
            return;
        }
        std::vector<InputFile> files;
        std::vector<std::string> notes;
        try {
            files = CollectFiles(description_.payloadFolder, context_.sourceDateEpoch, &notes);
        } catch (const PackError &error) {
            // Turned into a problem at the folder's position, so that the remaining sections are
            // still checked and reported in the same run.
            Problem(Spot(*folderNode), error.what());
            return;
        }
        std::vector<std::string> patterns;
        if (const toml::node *node = Value("payload", "exclude")) {
            for (const toml::node &item : *node->as_array()) {
                const std::string pattern = item.as_string()->get();
                if (pattern.empty()) {
                    // Reported but still added to the list; the matching below skips empty
                    // patterns.
                    Problem(Spot(item), "an empty pattern leaves nothing out");
                }
                patterns.push_back(pattern);
            }
        }
        // Both sides are normalised as text, so "/w/./out/a.exe" equals "/w/out/a.exe". Links are
        // not followed.
        const std::string output =
            FilePath(description_.output).lexically_normal().generic_u8string();
        for (InputFile &file : files) {
            const bool excluded =
                std::any_of(patterns.begin(), patterns.end(), [&](const std::string &p) {
                    return !p.empty() && MatchesNamePattern(p, file.name);
                });
            // Tested before the comparison with the output, so a package lying inside the payload
            // folder is accepted once an exclude pattern covers it.
            if (excluded) {
                continue;
            }
            // An earlier package still lying there would otherwise be packed into the new one.
            if (FilePath(file.path).lexically_normal().generic_u8string() == output) {
                Problem(Spot(*folderNode),
                        "the package '" + file.name + "' would lie inside its own payload folder");
                continue;
            }
            // Moving the entry leaves the length of the collected list unchanged, so the message
            // below can still tell an empty folder from one where the excludes took everything.
            description_.payloadFiles.push_back(std::move(file));
        }
        if (description_.payloadFiles.empty()) {
            Problem(Spot(*folderNode),
                    "the payload folder holds no files" +
                        std::string(files.empty() ? "" : " once the excludes are left out"));
        }
        // Runs after the excludes, so a group that names an excluded file is told the payload has
        // no such file.
        ReadSolidGroups();
    }

    // BuildPayloadArchive applies the same rules but stops at the first breach and knows no
    // position. Here each breach is recorded at the item that caused it.
    void ReadSolidGroups() {
        const toml::node *node = Value("payload", "solid_groups");
        if (!node) {
            return;
        }
        std::map<std::string, const InputFile *> byName;
        for (const InputFile &file : description_.payloadFiles) {
            byName[file.name] = &file;
        }
        std::map<std::string, SourceSpot> grouped;
        for (const toml::node &groupNode : *node->as_array()) {
            std::vector<std::string> group;
            for (const toml::node &item : *groupNode.as_array()) {
                const std::string name = item.as_string()->get();
                auto found = byName.find(name);
                if (found == byName.end()) {
                    Problem(Spot(item), "the payload has no file '" + name + "'");
                } else if (found->second->size == 0) {
                    // The name is looked up before its size and the size before duplicates, so
                    // each item gets at most one message.
                    Problem(Spot(item), "'" + name + "' is empty; empty files belong to no block");
                } else if (!grouped.emplace(name, Spot(item)).second) {
                    // The map spans all groups, so repeating a name within one group is reported
                    // too.
                    Problem(Spot(item), "'" + name + "' is in two solid groups");
                } else {
                    group.push_back(name);
                }
            }
            // A group written as [], or one whose names were all refused, is left out.
            if (!group.empty()) {
                description_.solidGroups.push_back(group);
            }
        }
    }

    void ReadPages() {
        PageFiles &pages = description_.pages;
        // Each row ties a key to the field its path goes into, so a further page is one more row
        // here and one in kTables.
        struct {
            const char *key;
            std::string *path;
            bool picture;
        } entries[] = {
            {"welcome", &pages.welcome, false},  {"readme", &pages.readme, false},
            {"final", &pages.final, false},      {"header_picture", &pages.header, true},
            {"side_picture", &pages.side, true},
        };
        for (const auto &entry : entries) {
            *entry.path = ExistingPath("pages", entry.key, false);
            if (entry.path->empty()) {
                continue;
            }
            const std::vector<uint8_t> bytes = FileBytes(*entry.path);
            // The node cannot be null here, because ExistingPath returns a path only for a value
            // it has found.
            const toml::node &node = *Value("pages", entry.key);
            const std::string name = node.as_string()->get();
            if (entry.picture) {
                uint32_t width = 0;
                uint32_t height = 0;
                // CheckPngFile also returns the size of the picture, which is not used here.
                const std::string problem = CheckPngFile(bytes, &width, &height);
                if (!problem.empty()) {
                    Problem(Spot(node), "the picture '" + name + "' " + problem);
                }
            } else {
                std::u16string wide;
                // The decoded text is thrown away; only whether decoding succeeds matters.
                if (!Utf8ToUtf16(std::string(bytes.begin(), bytes.end()), &wide)) {
                    Problem(Spot(node), "the page '" + name + "' is not UTF-8 text");
                }
            }
        }
    }

    void ReadTexts() {
        const toml::table *texts = Table("texts");
        if (!texts) {
            return;
        }
        for (auto &&[key, node] : *texts) {
            // CheckShape has already reported these, so they are passed over without a second
            // message.
            if (!node.is_string()) {
                continue;
            }
            std::string name(key.str());
            // The name may be written with or without the leading "#", and one such sign is
            // removed: "#Hello" and "Hello" mean the same text.
            if (!name.empty() && name.front() == '#') {
                name.erase(0, 1);
            }
            // The lookup ignores case, but the name is stored as it was written, without the "#".
            if (!context_.textKeys.count(Lower(name))) {
                Problem(key.source(), "the language file has no text '" + name + "'");
                continue;
            }
            description_.texts.push_back({name, node.as_string()->get()});
        }
    }

    void ReadFileRules() {
        const toml::node *node = Value("files", "rules");
        if (!node) {
            return;
        }
        std::vector<std::string> rules;
        for (const toml::node &item : *node->as_array()) {
            const std::string line = item.as_string()->get();
            // Line breaks are ruled out first, so FileRuleProblem is only given text that is a
            // single line.
            std::string problem =
                HasControlCharacter(line) ? "a file rule is one line" : FileRuleProblem(line);
            if (!problem.empty()) {
                Problem(Spot(item), problem);
            }
            rules.push_back(line);
        }
        description_.fileRules = rules;
    }

    void ReadSigning() {
        // Without the table no signing data is set at all, which differs from signing data with
        // empty fields.
        if (!Table("sign")) {
            return;
        }
        SigningDescription sign;
        sign.certificate = ExistingPath("sign", "certificate", false);
        sign.key = ExistingPath("sign", "key", false);
        sign.pkcs12 = ExistingPath("sign", "pkcs12", false);
        sign.passwordFile = ExistingPath("sign", "password_file", false);
        sign.description = Text("sign", "description").value_or(description_.title);
        sign.url = Text("sign", "url").value_or("");
        sign.timestampUrl = Text("sign", "timestamp_url").value_or("");
        const toml::table &table = *Table("sign");
        // The keys' presence is tested, not the resolved paths. A certificate file that cannot be
        // found is thus reported once, not also as a missing key.
        const bool pair = table.contains("certificate") && table.contains("key");
        const bool single = table.contains("pkcs12");
        // Exactly one complete form may be given. Nothing at all, or all three keys, makes both
        // flags equal; a certificate without its key, or beside a pkcs12 file, is caught by the
        // second half.
        if (pair == single || (!pair && (table.contains("certificate") || table.contains("key")))) {
            Problem(TableSpot("sign"),
                    "[sign] takes either a certificate with its key, or a pkcs12 file");
        }
        description_.sign = sign;
    }

    // [[task]]: at most two tables, each a caption, a state, an action and
    // a path that is an entry of the payload (a folder of it for
    // open-folder) and never leaves the destination.
    void ReadTasks() {
        if (!tasks_) {
            return;
        }
        const toml::array *array = tasks_->as_array();
        // A table written [task] with single brackets is no array and is refused. An empty array
        // passes and yields no tasks.
        if (!array || !std::all_of(array->begin(), array->end(),
                                   [](const toml::node &item) { return item.is_table(); })) {
            Problem(taskKey_,
                    std::string("the tasks are tables written [[task]], not ") + TypeName(*tasks_));
            return;
        }
        size_t index = 0;
        for (const toml::node &item : *array) {
            // The third table is reported and ends the reading, while the first two have been
            // checked by then.
            if (++index > 2) {
                Problem(Spot(item), "the final page has room for two tasks only");
                return;
            }
            ReadTask(*item.as_table());
        }
    }

    // Does for tasks what CheckShape and Value do for the other tables. An absent key gives null
    // silently and a wrong type gives null with a problem, so the caller asks the table itself
    // which of the two it was.
    const toml::node *TaskValue(const toml::table &table, const char *key, bool isString) {
        const toml::node *node = table.get(key);
        if (node && (isString ? !node->is_string() : !node->is_boolean())) {
            Problem(Spot(*node), std::string("'") + key + "' must be " +
                                     (isString ? "a string" : "a boolean") + ", not " +
                                     TypeName(*node));
            return nullptr;
        }
        return node;
    }

    void ReadTask(const toml::table &table) {
        // Must name every key read below, or a valid key would be reported as unknown.
        static const char *const kKeys[] = {"caption", "checked", "action", "path", "arguments"};
        for (auto &&[key, node] : table) {
            const std::string name(key.str());
            if (std::none_of(std::begin(kKeys), std::end(kKeys),
                             [&](const char *known) { return name == known; })) {
                Problem(key.source(), "unknown key '" + name + "' in [[task]]");
            }
        }
        TaskDescription task;
        // Turns false on a problem that does not stand in the way of the later checks, so one task
        // can report several. The task is added only if it stays true.
        bool sound = true;
        const toml::node *caption = TaskValue(table, "caption", true);
        const toml::node *checked = TaskValue(table, "checked", false);
        const toml::node *action = TaskValue(table, "action", true);
        const toml::node *path = TaskValue(table, "path", true);
        const toml::node *arguments = TaskValue(table, "arguments", true);
        if (!caption || !action) {
            // At most one message comes from here. With both keys absent it names the caption, and
            // a key that is present but of the wrong type has been reported already.
            if (!table.contains(caption ? "action" : "caption")) {
                Problem(Spot(table),
                        std::string("[[task]] needs ") + (caption ? "an action" : "a caption"));
            }
            return;
        }
        task.caption = caption->as_string()->get();
        if (task.caption.empty() || HasControlCharacter(task.caption)) {
            Problem(Spot(*caption), "the caption must be one line of text");
            sound = false;
        } else if (task.caption.size() > 1 && task.caption[0] == '#' &&
                   std::isalpha(static_cast<unsigned char>(task.caption[1])) &&
                   !context_.textKeys.count(Lower(task.caption.substr(1)))) {
            // "#" and a letter refer to a text of the language file. "#1 choice" and a single "#"
            // are taken as plain captions.
            Problem(Spot(*caption),
                    "the language file has no text '" + task.caption.substr(1) + "'");
            sound = false;
        }
        // An absent box state counts as not checked.
        task.checked = checked && checked->as_boolean()->get();
        task.action = action->as_string()->get();
        if (task.action != "open-folder" && task.action != "open-file" && task.action != "run") {
            Problem(Spot(*action),
                    "the action is \"open-folder\", \"open-file\" or \"run\", not \"" +
                        task.action + "\"");
            return;
        }
        const bool folder = task.action == "open-folder";
        if (arguments) {
            task.arguments = arguments->as_string()->get();
            // The key's presence decides, so even an empty string is refused for the two open
            // actions.
            if (task.action != "run") {
                Problem(Spot(*arguments), "only a run task takes arguments");
                sound = false;
            } else if (HasControlCharacter(task.arguments)) {
                Problem(Spot(*arguments), "the arguments must be one line");
                sound = false;
            }
        }
        // For open-folder the path may be left out, which then means the destination folder
        // itself.
        if (!path && !folder) {
            if (!table.contains("path")) {
                Problem(Spot(table), "this [[task]] needs the path of a payload file");
            }
            return;
        }
        task.path = path ? path->as_string()->get() : "";
        // Without a written path a problem can only point at the task's table.
        const SourceSpot where = path ? Spot(*path) : Spot(table);
        const std::string problem = TaskPathProblem(task.path, folder);
        if (!problem.empty()) {
            Problem(where, problem);
            return;
        }
        if (sound) {
            description_.tasks.push_back(task);
        }
    }

    // Empty when the path is below the destination and names an entry of
    // the payload of the wanted kind.
    std::string TaskPathProblem(const std::string &written, bool folder) const {
        std::string path = written;
        // Both separators are accepted, and empty and "." parts are dropped, which gives the form
        // payload names have: "docs\.\a.txt" is looked up as "docs/a.txt".
        std::replace(path.begin(), path.end(), '\\', '/');
        // "." parts name the folder they are in.
        std::string entry;
        size_t start = 0;
        // The last part ends at the length of the path and sets the start one beyond it, which
        // ends the loop. An empty path runs through once and adds nothing.
        while (start <= path.size()) {
            size_t end = path.find('/', start);
            if (end == std::string::npos) {
                end = path.size();
            }
            const std::string part = path.substr(start, end - start);
            if (!part.empty() && part != ".") {
                entry += (entry.empty() ? "" : "/") + part;
            }
            start = end + 1;
        }
        // Tested on the path as written, because the tidied form has lost a leading slash. The NUL
        // check comes first, since c_str() would show IsUnsafeEntryName only the part before it.
        if (written.find('\0') != std::string::npos || IsUnsafeEntryName(written.c_str()) ||
            (!written.empty() && (written[0] == '/' || written[0] == '\\'))) {
            return "the path '" + written +
                   "' leaves the destination folder (no '..', drive, absolute or device paths)";
        }
        // Nothing is left of "" or ".", so the path means the destination itself, which only
        // open-folder can use.
        if (entry.empty()) {
            return folder ? ""
                          : "this action needs the path of a payload file, not the destination";
        }
        const auto &files = description_.payloadFiles;
        // The comparison is exact, so a path that differs from the payload's name in upper or
        // lower case is not found.
        const bool isFile = std::any_of(files.begin(), files.end(),
                                        [&](const InputFile &f) { return f.name == entry; });
        // The payload lists files only, so a folder is known by a file below it. For "docs/a.txt"
        // the entry "docs" matches, but "doc" does not, as "s" follows it and not a slash.
        const bool isFolder = std::any_of(files.begin(), files.end(), [&](const InputFile &f) {
            return f.name.size() > entry.size() && f.name.compare(0, entry.size(), entry) == 0 &&
                   f.name[entry.size()] == '/';
        });
        if (folder ? isFolder : isFile) {
            return "";
        }
        return "the payload has no " + std::string(folder ? "folder" : "file") + " '" + written +
               "'";
    }

    // Null when the description has no tasks. Otherwise it points into document_, whatever type
    // the value has.
    const toml::node *tasks_ = nullptr;
    SourceSpot taskKey_;
    std::string path_;
    const DescriptionContext &context_;
    fs::path folder_;
    toml::table document_;
    // Holds only known names that were really written as tables.
    std::map<std::string, const toml::table *> tables_;
    // The values that passed the type check in CheckShape; the reads treat all others as absent.
    std::set<const toml::node *> valid_;
    std::vector<std::string> problems_;
    PackageDescription description_;
};

std::string JoinLines(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

}  // namespace

// The exception's text holds all problems, one per line, and the list is kept beside it for
// callers that want them singly.
DescriptionError::DescriptionError(const std::vector<std::string> &problems)
    : PackError(JoinLines(problems)), problems_(problems) {}

PackageDescription ReadPackageDescription(const std::string &path,
                                          const DescriptionContext &context) {
    return Reader(path, context).Read();
}

}  // namespace qkpack
