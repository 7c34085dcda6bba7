/*
 * Turns a package description into a finished package. BuildPackage finds the tool's files, reads
 * the description against the language keys and tags found there, brands the stub, and has
 * AssembleRuntime fill a scratch runtime folder. Pack then joins stub, runtime and payload, and
 * SignPackage follows when the description asks for a signature. AssembleRuntime copies the
 * defaults first and lays the description's pages and generated data files over them, so its order
 * matters. Copied and generated files take the write time of an input, which keeps repeated builds
 * alike.
 */
#include "packager/build_command.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "packager/description_values.h"
#include "packager/host_files.h"
#include "packager/package_builder.h"
#include "packager/package_description.h"
#include "packager/package_signer.h"
#include "packager/stub_branding.h"
#include "packager/tool_runner.h"

namespace qkpack {
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const std::string &path) {
    std::ifstream file(FilePath(path), std::ios::binary);
    if (!file) {
        throw PackError("cannot read " + path);
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

// The bytes are taken as they are: carriage returns and a byte order mark stay in the text, and
// ApplyTexts copes with both.
std::string ReadText(const std::string &path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream file(FilePath(path), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test, so that an error in the last flush is seen too.
    file.close();
    if (!file) {
        throw PackError("cannot write " + path);
    }
}

// The write time of `from`, so that the same inputs give the same archive
// even without SOURCE_DATE_EPOCH.
void KeepWriteTime(const std::string &from, const std::string &to) {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(FilePath(from), error);
    // A time that cannot be read or set is no error; the file then keeps the time it has.
    if (!error) {
        fs::last_write_time(FilePath(to), time, error);
    }
}

void CopyInto(const std::string &from, const std::string &to) {
    std::error_code error;
    fs::copy_file(FilePath(from), FilePath(to), fs::copy_options::overwrite_existing, error);
    if (error) {
        throw PackError("cannot copy " + from + " to " + to + ": " + error.message());
    }
    // copy_file carries the permissions over, so a read-only default would give a read-only copy.
    // AssembleRuntime writes over its copy of qklng.dat later, which needs owner write.
    fs::permissions(FilePath(to), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add, error);
    KeepWriteTime(from, to);
}

// A text in the data files' quoted form.
std::string Quoted(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            // Dropped, so a CRLF in the text comes out as a single \n escape.
            case '\r':
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

// The language file with the overridden texts in place of the defaults, in
// every language.
std::string ApplyTexts(const std::string &content, const std::vector<TextOverride> &texts) {
    if (texts.empty()) {
        return content;
    }
    std::istringstream lines(content);
    std::string out;
    std::string line;
    while (std::getline(lines, line)) {
        // `at` walks to the start of the key, `end` to just past it; npos in `at` means a blank
        // line, which passes through unchanged.
        size_t at = line.find_first_not_of(" \t");
        // Looked for on each line, not just the first, because CarriedLanguages joins several
        // files and each may start with its own byte order mark.
        if (at != std::string::npos && line.compare(at, 3, "\xEF\xBB\xBF") == 0) {
            at = line.find_first_not_of(" \t", at + 3);
        }
        // The # is skipped for the comparison but stays in the line, since the replacement keeps
        // everything before `end`.
        if (at != std::string::npos && line[at] == '#') {
            ++at;
        }
        size_t end = at;
        while (end != std::string::npos && end < line.size() &&
               std::isalnum(static_cast<unsigned char>(line[end]))) {
            ++end;
        }
        // Lines that start with other characters, such as "[1031 German]" or a ";" comment, have
        // no key here and are kept as they are.
        if (at != std::string::npos && end > at) {
            const std::string key = Lower(line.substr(at, end - at));
            const size_t equals = line.find_first_not_of(" \t", end);
            if (equals != std::string::npos && line[equals] == '=') {
                for (const TextOverride &text : texts) {
                    if (Lower(text.key) == key) {
                        // With an override "Hello", the line `Title = "Setup"` becomes `Title =
                        // "Hello"`. The text before `end` survives each replacement, so a key
                        // overridden twice ends with the last text. The carriage return of a CRLF
                        // line is put back at the end, where the next round finds it again.
                        line = line.substr(0, end) + " = " + Quoted(text.text) +
                               (line.back() == '\r' ? "\r" : "");
                    }
                }
            }
        }
        // getline removed the line feed; a last line without one gains it here.
        out += line + "\n";
    }
    return out;
}

std::string PackageDefaults(const PackageDescription &description) {
    std::string text =
        "; Written by qkpack build: each value replaces the first one the\n"
        "; start-up program gives the variable (the command line still wins).\n";
    auto add = [&text](const char *name, const std::string &value) {
        text += std::string(name) + " " + Quoted(value) + "\n";
    };
    add("DESTPATH", description.destination);
    add("QKWIZLABEL", description.version.description);
    add("ARCFILEVER", description.version.fileVersionText);
    add("ARCPRODVER", description.version.productVersionText);
    // Left out when empty, whereas the values above are written even as "".
    if (!description.unattendedOverwrite.empty()) {
        add("SILENTOVERWRITE", description.unattendedOverwrite);
    }
    return text;
}

// The name of a language file's first language: "German" in "[1031 German]".
std::string LanguageName(const std::string &content) {
    // The bracket must open a line, so the caller puts a line feed before the text to let its
    // first line count. In "\n[1031 German]" the blank is at 6 and the bracket closes at 13, so 6
    // characters from 7 are the name. A search that fails hands npos on to the next one.
    const size_t open = content.find("\n[");
    const size_t blank = open == std::string::npos ? open : content.find(' ', open);
    const size_t close = blank == std::string::npos ? blank : content.find(']', blank);
    if (close == std::string::npos) {
        throw PackError("a language file of the tool has no language line such as [1031 German]");
    }
    return content.substr(blank + 1, close - blank - 1);
}

// The language file of the languages the package carries, in the order the
// description names them. A page of the description ("pages/welcome.md")
// has its translation beside it ("pages/welcome-de.md"), staged under the
// language's name; a language without one shows the English page.
std::string CarriedLanguages(const PackageDescription &description, const std::string &defaults,
                             const std::string &runtime) {
    // Besides returning the joined text, this copies translated pages into `runtime`, so that
    // folder must exist already.
    std::string content;
    for (const std::string &tag : description.languages) {
        const bool english = tag == "en";
        const std::string text =
            ReadText(english ? defaults + "/qklng.dat" : defaults + "/languages/" + tag + ".dat");
        // The added line feed makes the next file's first line start on a line of its own, even if
        // this file does not end with one.
        content += text + "\n";
        // The English pages are copied by AssembleRuntime under their fixed names.
        if (english) {
            continue;
        }
        const std::string name = LanguageName("\n" + text);
        const std::pair<const std::string *, const char *> pages[] = {
            {&description.pages.welcome, "qkwelc"},
            {&description.pages.readme, "qksread"},
            {&description.pages.final, "qkfin"},
        };
        for (const auto &[path, prefix] : pages) {
            if (path->empty()) {
                continue;
            }
            const fs::path english = FilePath(*path);
            // For "pages/welcome.md" and the tag "de" this looks for "pages/welcome-de.md", staged
            // as "qkwelcGerman.md". The tag names the source, the language's own name the copy.
            const fs::path translated =
                english.parent_path() /
                (PathText(english.stem()) + "-" + tag + PathText(english.extension()));
            FileFacts facts;
            if (ReadFileFacts(PathText(translated), &facts)) {
                CopyInto(PathText(translated), runtime + "/" + prefix + name + ".md");
            }
        }
    }
    return content;
}

// qktasks.dat: the final page's tasks in the library's line syntax.
std::string PackageTasks(const PackageDescription &description) {
    std::string text = "; Written by qkpack build: the final page's tasks.\n";
    for (const TaskDescription &task : description.tasks) {
        // The action is written bare; caption, path and arguments are quoted, so blanks and quotes
        // inside them do not split the line. Arguments come last and are left out when empty.
        text += "task " + Quoted(task.caption) + (task.checked ? " checked " : " unchecked ") +
                task.action + " " + Quoted(task.path);
        if (!task.arguments.empty()) {
            text += " " + Quoted(task.arguments);
        }
        text += "\n";
    }
    return text;
}

// The runtime folder: the tool's defaults with the description's pages,
// texts, rules and package defaults in place.
void AssembleRuntime(const PackageDescription &description, const std::string &defaults,
                     const std::string &runtime) {
    std::error_code error;
    fs::create_directories(FilePath(runtime), error);
    // Takes the regular files of the top level; the languages folder is not copied, its texts come
    // in through CarriedLanguages. A folder that cannot be opened gives no entries, and the test
    // after the loop reports it.
    for (const auto &entry : fs::directory_iterator(FilePath(defaults), error)) {
        if (entry.is_regular_file()) {
            CopyInto(PathText(entry.path()), runtime + "/" + PathText(entry.path().filename()));
        }
    }
    if (error) {
        throw PackError("cannot read the tool's runtime files in " + defaults);
    }
    const std::pair<const std::string *, const char *> pages[] = {
        {&description.pages.welcome, "qkwelcEnglish.md"},
        {&description.pages.readme, "qksreadEnglish.md"},
        {&description.pages.final, "qkfinEnglish.md"},
        {&description.pages.header, "qkheader.png"},
        {&description.pages.side, "qkwaterm.png"},
    };
    // Copied after the defaults, so that a page of the description overwrites the default of the
    // same name; an empty path leaves the default in place.
    for (const auto &[path, name] : pages) {
        if (!path->empty()) {
            CopyInto(*path, runtime + "/" + name);
        }
    }
    const std::string languageFile = runtime + "/qklng.dat";
    // Joined first and overridden afterwards, so an override reaches every carried language. This
    // replaces the qklng.dat copied above, whose write time must then be set again.
    WriteFile(languageFile,
              ApplyTexts(CarriedLanguages(description, defaults, runtime), description.texts));
    KeepWriteTime(defaults + "/qklng.dat", languageFile);
    // Unset rules leave the tool's own file, if it has one; rules that are set but empty write an
    // empty file.
    if (description.fileRules) {
        std::string rules;
        for (const std::string &line : *description.fileRules) {
            rules += line + "\n";
        }
        WriteFile(runtime + "/qkfprop.dat", rules);
        // A generated file has no source to take its time from, so it takes that of the
        // description.
        KeepWriteTime(description.path, runtime + "/qkfprop.dat");
    }
    const std::string defaultsFile = runtime + "/" + kPackageDefaultsName;
    WriteFile(defaultsFile, PackageDefaults(description));
    KeepWriteTime(description.path, defaultsFile);
    if (!description.tasks.empty()) {
        const std::string tasksFile = runtime + "/qktasks.dat";
        WriteFile(tasksFile, PackageTasks(description));
        KeepWriteTime(description.path, tasksFile);
    }
}

}  // namespace

// A folder that is given is used as it stands, with no fallback to the installed one.
std::string FindToolFiles(const std::string &given) {
    std::string folder = given;
    if (folder.empty()) {
        const std::string program = ProgramFile();
        if (!program.empty()) {
            // Two steps up from the program: "/usr/bin/qkpack" gives "/usr/share/qkpack".
            folder = PathText(FilePath(program).parent_path().parent_path() / "share" / "qkpack");
        }
    }
    FileFacts facts;
    // The language file is checked along with the stub because BuildPackage reads it right after
    // this call.
    if (folder.empty() || !ReadFileFacts(folder + "/" + kGenericStubName, &facts) ||
        !ReadFileFacts(folder + "/" + kRuntimeFolderName + "/qklng.dat", &facts)) {
        throw PackError("qkpack's own files (" + std::string(kGenericStubName) + ", " +
                        kRuntimeFolderName + "/) are not in " +
                        (folder.empty() ? std::string("share/qkpack beside the program") : folder) +
                        "; install the tool, or name the folder with --tool-files");
    }
    return folder;
}

BuildResult BuildPackage(const BuildOptions &options) {
    const std::string tool = FindToolFiles(options.toolFiles);
    const std::string defaults = tool + "/" + kRuntimeFolderName;
    DescriptionContext context;
    // The description is read against the tool's own keys and tags, so both are gathered before
    // it.
    context.textKeys = LanguageFileKeys(ReadText(defaults + "/qklng.dat"));
    // A tool without a languages folder is accepted: the iterator is then empty and no tags are
    // added.
    std::error_code noLanguages;
    for (const auto &entry :
         fs::directory_iterator(FilePath(defaults + "/languages"), noLanguages)) {
        if (entry.path().extension() == ".dat") {
            context.languageTags.insert(PathText(entry.path().stem()));
        }
    }
    context.sourceDateEpoch = options.sourceDateEpoch;
    const PackageDescription description = ReadPackageDescription(options.description, context);

    BuildResult result;
    result.output = options.output.empty() ? description.output : options.output;
    const std::vector<uint8_t> stub = ReadBytes(tool + "/" + kGenericStubName);
    StubBranding branding;
    branding.title = description.title;
    branding.version = description.version;
    // The name the description gives, wherever --output puts this build.
    branding.originalFilename = PathText(FilePath(description.output).filename());
    // Without an icon in the description, branding.icon stays as it was constructed.
    if (!description.icon.empty()) {
        ReadIconFile(ReadBytes(description.icon), &branding.icon);
    }
    const std::vector<uint8_t> branded = BrandStub(stub, branding);
    result.stubBytes = static_cast<uint32_t>(stub.size());
    result.brandedBytes = static_cast<uint32_t>(branded.size());

    // Must live until the function returns: Pack and SignPackage get paths inside this folder, not
    // the data itself.
    TempFolder scratch;
    const std::string stubPath = scratch.path() + "/stub.exe";
    WriteFile(stubPath, std::string(branded.begin(), branded.end()));
    const std::string runtime = scratch.path() + "/runtime";
    AssembleRuntime(description, defaults, runtime);

    PackOptions pack;
    pack.stub = stubPath;
    pack.runtime = runtime;
    pack.payloadFiles = description.payloadFiles;
    pack.payloadGroups = description.solidGroups;
    pack.sevenZip = options.sevenZip;
    pack.sourceDateEpoch = options.sourceDateEpoch;
    // Without a signature Pack writes straight to the final place, and its own figure is the
    // package size.
    if (!description.sign) {
        pack.output = result.output;
        const PackResult packed = Pack(pack);
        result.notes = packed.notes;
        result.packageBytes = packed.packageEnd;
        return result;
    }
    // Signed beside the scratch copy, so that a failed signature leaves no
    // unsigned package where the signed one belongs.
    pack.output = scratch.path() + "/package.exe";
    const PackResult packed = Pack(pack);
    result.notes = packed.notes;
    SignOptions sign;
    sign.package = pack.output;
    sign.output = result.output;
    sign.certificate = description.sign->certificate;
    sign.key = description.sign->key;
    sign.pkcs12 = description.sign->pkcs12;
    sign.passwordFile = description.sign->passwordFile;
    sign.description = description.sign->description;
    sign.url = description.sign->url;
    sign.timestampUrl = description.sign->timestampUrl;
    sign.osslsigncode = options.osslsigncode;
    SignPackage(sign);
    // Measured on the finished file, because packageEnd was taken before the signature was added.
    result.packageBytes = fs::file_size(FilePath(result.output));
    result.signedPackage = true;
    return result;
}

}  // namespace qkpack
