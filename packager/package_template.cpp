#include "packager/package_template.h"

#include <filesystem>
#include <fstream>

#include "packager/build_command.h"
#include "packager/host_files.h"
#include "packager/input_tree.h"

namespace qkpack {
namespace fs = std::filesystem;

namespace {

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

std::string FileName(const std::string &title) {
    std::string name;
    for (char c : title) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
            name += c;
        }
    }
    return (name.empty() ? "Package" : name) + "Setup.exe";
}

std::string FolderName(const std::string &title) {
    std::string name;
    for (char c : title) {
        if (std::string("\\/:*?\"<>|%").find(c) == std::string::npos &&
            static_cast<unsigned char>(c) >= 0x20) {
            name += c;
        }
    }
    return name.empty() ? "Package" : name;
}

}  // namespace

std::string TemplateDescription(const std::string &title) {
    return "# The description of a package, read by `qkpack build package.toml`.\n"
           "# Paths are relative to this file's folder.\n"
           "\n"
           "[package]\n"
           "title = " +
           TomlString(title) +
           "                 # title bar of every page and box\n"
           "output = " +
           TomlString(FileName(title)) +
           "\n"
           "# icon = \"package.ico\"              # .ico with any sizes; default: the tool's icon\n"
           "destination = " +
           TomlString("%MYDOCDIR%\\" + FolderName(title)) +
           "   # default folder; /D= on the command line wins\n"
           "# unattended_overwrite = \"skip\"     # answer of /S runs to existing files "
           "(\"overwrite\" or \"skip\")\n"
           "\n"
           "[version]                            # the version block Explorer shows\n"
           "file_version = \"1.0.0.0\"\n"
           "# product_version = \"1.0.0.0\"       # default: file_version\n"
           "company = \"\"\n"
           "# product = \"\"                      # default: the title\n"
           "# description = \"\"                  # default: the title\n"
           "# copyright = \"\"\n"
           "\n"
           "[payload]\n"
           "folder = \"payload\"                   # every file below it is extracted\n"
           "# exclude = [\"*.bak\", \"drafts/*\"]   # left out; without '/', the file name "
           "counts\n"
           "# solid_groups = [[\"a.bin\", \"b.bin\"]] # files compressed together\n"
           "\n"
           "[pages]                              # Markdown pages and PNG pictures\n"
           "welcome = \"pages/welcome.md\"\n"
           "readme = \"pages/readme.md\"\n"
           "final = \"pages/final.md\"\n"
           "header_picture = \"pictures/header.png\"   # 55x55, top right of the inner pages\n"
           "side_picture = \"pictures/side.png\"       # 164x314, left of the welcome and final "
           "pages\n"
           "\n"
           "# [texts]                            # language texts by key\n"
           "# Next = \"&Continue >\"\n"
           "\n"
           "# [files]                            # what happens to single files on extraction\n"
           "# rules = ['skip *.tmp', 'redirect *.pdf \"%DESTPATH%\\\\manuals\"']\n"
           "\n"
           "# [sign]                             # Authenticode signature (osslsigncode)\n"
           "# certificate = \"cert.pem\"\n"
           "# key = \"key.pem\"                    # or: pkcs12 = \"vendor.p12\"\n"
           "# password_file = \"password.txt\"\n"
           "# timestamp_url = \"http://timestamp.example\"\n";
}

std::vector<std::string> WritePackageTemplate(const std::string &folder, const std::string &title,
                                              const std::string &toolFiles) {
    const std::string tool = FindToolFiles(toolFiles);
    const std::string runtime = tool + "/" + kRuntimeFolderName;
    std::error_code error;
    const fs::path root = FilePath(folder);
    if (fs::exists(root, error) && !(fs::is_directory(root, error) && fs::is_empty(root, error))) {
        throw PackError(folder +
                        " exists and is not an empty folder; new writes only into a new "
                        "or empty one");
    }
    std::string name = title;
    if (name.empty()) {
        name = PathText(fs::absolute(root, error).lexically_normal().filename());
        if (name.empty()) {
            name = PathText(fs::absolute(root, error).lexically_normal().parent_path().filename());
        }
    }
    if (name.empty()) {
        name = "My Package";
    }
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
        file.close();
        if (!file) {
            throw PackError("cannot write " + PathText(path));
        }
        written.push_back(relative);
    };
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
