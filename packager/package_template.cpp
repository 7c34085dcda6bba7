/*
 * Fills a new folder with the files of a starter package. WritePackageTemplate first refuses a
 * target in use, then settles the title, makes the subfolders and writes the files: package.toml
 * from TemplateDescription, pages and pictures copied from the tool's runtime folder. The paths
 * set in the description and those written to disk must stay the same, since only the matching
 * literals tie them together.
 */
#include "packager/package_template.h"

#include <filesystem>
#include <fstream>

#include "packager/build_command.h"
#include "packager/host_files.h"
#include "packager/input_tree.h"
#include "packager/description_values.h"

namespace qkpack {
namespace fs = std::filesystem;

namespace {

// Quotes text as a TOML basic string, putting a backslash before each quote and backslash. The
// text %MYDOCDIR%\Demo comes out as "%MYDOCDIR%\\Demo", which a TOML reader turns back into a
// single backslash.
std::string TomlString(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Keeps the letters, digits, - and _ of the title, so that spaces and path separators cannot reach
// the output name: "My Package 2" gives MyPackage2Setup.exe. A title with none of these characters
// gives PackageSetup.exe.
std::string FileName(const std::string &title) {
    std::string name;
    for (char c : title) {
        // The cast matters: std::isalnum is undefined for negative values, which a plain char of
        // UTF-8 text may have.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
            name += c;
        }
    }
    return (name.empty() ? "Package" : name) + "Setup.exe";
}

}  // namespace

// Joins fixed text with three values made from the title: the title itself, the output name and
// the destination. Each passes through TomlString, so a quote in the title cannot end its string
// early. An active line that names a page, picture or folder needs WritePackageTemplate to create
// it; optional settings stand behind a #.
std::string TemplateDescription(const std::string &title) {
    return "# The description of a package: `qkpack build package.toml` makes it.\n"
           "# Paths are relative to this file's folder. Lines starting with # are\n"
           "# comments; remove the # of a setting to use it.\n"
           "\n"
           "[package]\n"
           "# The title bar of every page and box.\n"
           "title = " +
           TomlString(title) +
           "\n"
           "output = " +
           TomlString(FileName(title)) +
           "\n"
           "# An .ico file with any sizes (PNG-compressed 256 px entries too).\n"
           "# icon = \"package.ico\"\n"
           "# The folder offered to the user; /D= on the command line wins.\n"
           "destination = " +
           TomlString("%MYDOCDIR%\\" + FolderNameOf(title)) +
           "\n"
           "# What an unattended run (/S) does with files that exist: overwrite or skip.\n"
           "# unattended_overwrite = \"skip\"\n"
           "\n"
           "# The version block Explorer shows.\n"
           "[version]\n"
           "file_version = \"1.0.0.0\"\n"
           "# product_version = \"1.0.0.0\"\n"
           "# company = \"\"\n"
           "# product = \"\"\n"
           "# description = \"\"\n"
           "# copyright = \"\"\n"
           "\n"
           "[payload]\n"
           "# Every file below this folder is extracted.\n"
           "folder = \"payload\"\n"
           "# Files left out; a pattern without / matches the file name anywhere.\n"
           "# exclude = [\"*.bak\", \"drafts/*\"]\n"
           "# Files compressed together into one block.\n"
           "# solid_groups = [[\"a.bin\", \"b.bin\"]]\n"
           "\n"
           "# The pages (Markdown) and pictures (PNG) of the wizard.\n"
           "[pages]\n"
           "welcome = \"pages/welcome.md\"\n"
           "readme = \"pages/readme.md\"\n"
           "final = \"pages/final.md\"\n"
           "# 55x55, at the top right of the inner pages.\n"
           "header_picture = \"pictures/header.png\"\n"
           "# 164x314, on the left of the welcome and final pages.\n"
           "side_picture = \"pictures/side.png\"\n"
           "\n"
           "# Texts of the language file by key.\n"
           "# [texts]\n"
           "# Next = \"&Continue >\"\n"
           "\n"
           "# What happens to single files on extraction: skip, keep or redirect.\n"
           "# [files]\n"
           "# rules = ['skip *.tmp', 'redirect *.pdf \"%DESTPATH%\\\\manuals\"']\n"
           "\n"
           "# An Authenticode signature (osslsigncode).\n"
           "# [sign]\n"
           "# certificate = \"cert.pem\"\n"
           "# key = \"key.pem\"\n"
           "# pkcs12 = \"vendor.p12\"\n"
           "# password_file = \"password.txt\"\n"
           "# timestamp_url = \"http://timestamp.example\"\n"
           "\n"
           "# The final page's check boxes (at most two): open-folder, open-file or run,\n"
           "# each path an entry of the payload.\n"
           "# [[task]]\n"
           "# caption = \"Open the destination folder\"\n"
           "# checked = true\n"
           "# action = \"open-folder\"\n";
}

std::vector<std::string> WritePackageTemplate(const std::string &folder, const std::string &title,
                                              const std::string &toolFiles) {
    const std::string tool = FindToolFiles(toolFiles);
    const std::string runtime = tool + "/" + kRuntimeFolderName;
    std::error_code error;
    const fs::path root = FilePath(folder);
    // A missing folder passes, and so does an empty one. is_directory is asked first because
    // is_empty also holds for a file of zero bytes; a folder that cannot be listed counts as not
    // empty.
    if (fs::exists(root, error) && !(fs::is_directory(root, error) && fs::is_empty(root, error))) {
        throw PackError(folder +
                        " exists and is not an empty folder; new writes only into a new "
                        "or empty one");
    }
    std::string name = title;
    if (name.empty()) {
        // A path ending in a slash has no filename: for "demo/" the filename of the parent path,
        // "demo", is taken instead. "." normalizes to such a path too and yields the current
        // folder's name.
        name = PathText(fs::absolute(root, error).lexically_normal().filename());
        if (name.empty()) {
            name = PathText(fs::absolute(root, error).lexically_normal().parent_path().filename());
        }
    }
    if (name.empty()) {
        // Reached for a file system root, which has no name of its own.
        name = "My Package";
    }
    // create_directories also makes the root when it is missing.
    for (const char *sub : {"pages", "pictures", "payload"}) {
        fs::create_directories(root / sub, error);
        if (error) {
            throw PackError("cannot make " + PathText(root / sub) + ": " + error.message());
        }
    }
    std::vector<std::string> written;
    auto write = [&](const std::string &relative, const std::string &bytes) {
        const fs::path path = root / FilePath(relative);
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so the one test below covers opening, writing
        // and flushing.
        file.close();
        if (!file) {
            throw PackError("cannot write " + PathText(path));
        }
        written.push_back(relative);
    };
    // Binary mode keeps the PNG bytes as they are; going through write puts the copy on the
    // returned list as well.
    auto copy = [&](const char *from, const std::string &relative) {
        std::ifstream file(FilePath(runtime + "/" + from), std::ios::binary);
        if (!file) {
            throw PackError("cannot read the tool's " + runtime + "/" + from);
        }
        write(relative,
              std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    };
    write("package.toml", TemplateDescription(name));
    copy("qkwelcEnglish.md", "pages/welcome.md");
    copy("qksreadEnglish.md", "pages/readme.md");
    copy("qkfinEnglish.md", "pages/final.md");
    copy("qkheader.png", "pictures/header.png");
    copy("qkwaterm.png", "pictures/side.png");
    // A package needs at least one file; this one says where the rest go.
    write("payload/readme.txt",
          "Put the files of your package into this folder, then run\n"
          "qkpack build package.toml\n");
    return written;
}

}  // namespace qkpack
