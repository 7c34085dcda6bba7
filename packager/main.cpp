// qkpack: makes, inspects, verifies and signs self-extracting packages.
// Exit codes: 0 success, 1 problems found or inputs refused, 2 usage.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "packager/build_command.h"
#include "packager/package_builder.h"
#include "packager/package_description.h"
#include "packager/package_reader.h"
#include "packager/package_report.h"
#include "packager/package_signer.h"
#include "packager/package_template.h"
#include "packager/text_utf.h"

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#endif

namespace {

using qkpack::PackError;

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

const char kHelp[] =
    "usage: qkpack COMMAND [OPTIONS]\n"
    "\n"
    "  qkpack new FOLDER [--title TEXT]\n"
    "      Writes a starting point into a new or empty folder: a commented\n"
    "      package.toml, three Markdown pages, two pictures and a payload folder.\n"
    "\n"
    "  qkpack build DESCRIPTION.toml [--output PACKAGE.exe] [--tool-files FOLDER]\n"
    "               [--7zz PROGRAM] [--osslsigncode PROGRAM]\n"
    "      Makes the package the description names: the tool's generic stub with\n"
    "      the title, icon and version block written into its resources, the\n"
    "      runtime with the description's pages, pictures, texts and file rules,\n"
    "      the payload as pack makes it; verifies it, and signs it when the\n"
    "      description has a [sign] table. Every mistake in the description is\n"
    "      reported as file:line:column: message, and nothing is written.\n"
    "      --tool-files: the folder of the stub and the default runtime files\n"
    "      (default: share/qkpack beside the program's folder).\n"
    "\n"
    "  qkpack pack --stub STUB.exe --payload DIR|ARCHIVE.7z --runtime DIR|ARCHIVE.7z\n"
    "              [--solid-groups FILE] [--payload-method SWITCH]... [--7zz PROGRAM]\n"
    "              --output PACKAGE.exe\n"
    "      Writes the stub's image, the package header, the payload archive and the\n"
    "      runtime archive. From folders the archives are made with 7zz: the payload\n"
    "      in LZMA2 blocks (24 MiB dictionary) with a packed header, one block per\n"
    "      file or per solid group; the runtime stored (not compressed) with a\n"
    "      plain header, one block per file, the runtime library last. Files only,\n"
    "      no folder entries; write times clamped to SOURCE_DATE_EPOCH when it is\n"
    "      set.\n"
    "      --solid-groups: entry names one a line, a blank line between groups; each\n"
    "      group becomes one solid block. --payload-method: a 7zz -m switch such as\n"
    "      -m0=LZMA2:d=8m (repeatable) in place of the default chain. --7zz: the\n"
    "      7-Zip command-line program (default 7zz; 7z in the Windows build). Ready\n"
    "      .7z archives need no 7-Zip program.\n"
    "\n"
    "  qkpack inspect [--json] PACKAGE.exe\n"
    "      Prints the layout and both archives' blocks and entries.\n"
    "\n"
    "  qkpack verify PACKAGE.exe\n"
    "      Reads the package as the start-up program does, extracts every entry into\n"
    "      memory (checking its CRC) and checks layout, names, coders and the\n"
    "      runtime's files. Exit code 0 only when everything holds.\n"
    "\n"
    "  qkpack sign (--cert CERT --key KEY | --pkcs12 FILE) [--password-file FILE]\n"
    "              [--description TEXT] [--url URL] [--timestamp-url URL]\n"
    "              [--osslsigncode PROGRAM] [--output SIGNED.exe] PACKAGE.exe\n"
    "      Signs a verified package with osslsigncode (SHA-256) and verifies the\n"
    "      result; without --output the package is signed in place.\n"
    "\n"
    "Exit codes: 0 success, 1 problems found or inputs refused, 2 usage errors.\n";

// Each option maps to all its values in the order given, so repeats survive parsing and the
// commands decide whether to allow them. A flag is stored with an empty value; its presence in the
// map is what counts.
struct Arguments {
    std::map<std::string, std::vector<std::string>> options;
    std::vector<std::string> positional;
    bool help = false;
};

// Kept apart from PackError so that RunCommand can answer a wrong command line with exit code 2
// and refused inputs with 1.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Options with a value; "--json" is the only flag.
Arguments ParseArguments(int argc, char **argv, const std::vector<std::string> &valued,
                         const std::vector<std::string> &flags) {
    Arguments args;
    // Index 0 is the program and 1 the command, so options start at 2.
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // Parsing goes on after --help, so an unknown option later in the line still throws before
        // any help is printed.
        if (arg == "--help" || arg == "-h") {
            args.help = true;
            continue;
        }
        if (arg == "-o") {
            arg = "--output";
        }
        // `rfind` with position 0 tests for a prefix. Anything not starting with two dashes is
        // positional, including a single-dash word such as "-x", which the commands then count or
        // refuse.
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            args.positional.push_back(arg);
            continue;
        }
        std::string value;
        // Only the first equals sign separates: "--payload-method=-m0=LZMA2:d=8m" gives the value
        // "-m0=LZMA2:d=8m".
        const size_t equals = arg.find('=');
        bool hasValue = false;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            hasValue = true;
        }
        if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
            if (hasValue) {
                throw UsageError(arg + " takes no value");
            }
            args.options[arg].push_back("");
            continue;
        }
        if (std::find(valued.begin(), valued.end(), arg) == valued.end()) {
            throw UsageError("unknown option " + arg);
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                throw UsageError(arg + " needs a value");
            }
            // The next argument is taken whatever it looks like, so a value may begin with dashes,
            // as "-m0=..." does. Advancing `i` keeps it from being parsed again as an option.
            value = argv[++i];
        }
        args.options[arg].push_back(value);
    }
    return args;
}

// Fetches an option that may be given at most once. An absent optional one returns empty text,
// which the callers read as "not set" and answer with their default.
std::string Single(const Arguments &args, const std::string &name, bool required) {
    auto found = args.options.find(name);
    if (found == args.options.end()) {
        if (required) {
            throw UsageError(name + " is required");
        }
        return "";
    }
    if (found->second.size() > 1) {
        throw UsageError(name + " is given more than once");
    }
    return found->second.front();
}

std::optional<int64_t> SourceDateEpoch() {
    const char *value = std::getenv("SOURCE_DATE_EPOCH");
    // A variable that is set but empty counts as unset, so write times are then left unclamped.
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    char *end = nullptr;
    // strtoll reports overflow only through errno and never clears it, so an old error would
    // otherwise look like a bad number.
    errno = 0;
    const long long seconds = std::strtoll(value, &end, 10);
    // `end` must have reached the terminator: "12x" stops at the x and is refused. Text without
    // digits leaves `end` at the start and fails the same way.
    if (errno != 0 || *end != '\0' || seconds < 0) {
        throw UsageError("SOURCE_DATE_EPOCH must be a count of seconds, not '" +
                         std::string(value) + "'");
    }
    return seconds;
}

std::string OnePackage(const Arguments &args) {
    if (args.positional.size() != 1) {
        throw UsageError("name exactly one package");
    }
    return args.positional.front();
}

// Collects the command line into PackOptions, runs the pack and prints the resulting layout. Help
// is answered first, so it works without the required options.
int RunPack(int argc, char **argv) {
    const Arguments args = ParseArguments(argc, argv,
                                          {"--stub", "--payload", "--runtime", "--output",
                                           "--solid-groups", "--payload-method", "--7zz"},
                                          {});
    if (args.help) {
        std::cout << kHelp;
        return kExitOk;
    }
    if (!args.positional.empty()) {
        throw UsageError("unexpected argument " + args.positional.front());
    }
    qkpack::PackOptions options;
    options.stub = Single(args, "--stub", true);
    options.payload = Single(args, "--payload", true);
    options.runtime = Single(args, "--runtime", true);
    options.output = Single(args, "--output", true);
    options.solidGroups = Single(args, "--solid-groups", false);
    const std::string sevenZip = Single(args, "--7zz", false);
    // The option struct brings its own default program name; assigning only a non-empty value
    // keeps that default.
    if (!sevenZip.empty()) {
        options.sevenZip = sevenZip;
    }
    if (auto found = args.options.find("--payload-method"); found != args.options.end()) {
        for (const std::string &method : found->second) {
            // This is the one option of the command that may repeat, so it is read from the map
            // directly and not through Single. Each value must start with "-m", which keeps other
            // kinds of switches out of the list.
            if (method.rfind("-m", 0) != 0) {
                throw UsageError("--payload-method takes 7zz -m switches, not '" + method + "'");
            }
        }
        options.payloadMethod = found->second;
    }
    options.sourceDateEpoch = SourceDateEpoch();
    const qkpack::PackResult result = qkpack::Pack(options);
    // Notes go to standard error so that standard output carries just the result line.
    for (const std::string &note : result.notes) {
        std::cerr << "qkpack: note: " << note << "\n";
    }
    std::cout << options.output << ": imageEnd " << result.imageEnd << ", payload "
              << result.payloadLength << " bytes, runtime " << result.runtimeLength
              << " bytes, packageEnd " << result.packageEnd << "\n";
    return kExitOk;
}

// Reads the package with the second argument false, where verify passes true, and prints it as
// text or JSON. The report is printed even when problems were found; they show in the exit code.
int RunInspect(int argc, char **argv) {
    const Arguments args = ParseArguments(argc, argv, {}, {"--json"});
    if (args.help) {
        std::cout << kHelp;
        return kExitOk;
    }
    const qkpack::PackageInfo info = qkpack::ReadPackage(OnePackage(args), false);
    if (args.options.count("--json")) {
        qkpack::PrintInspectionJson(info, std::cout);
    } else {
        qkpack::PrintInspection(info, std::cout);
    }
    return info.problems.empty() ? kExitOk : kExitProblems;
}

int RunVerify(int argc, char **argv) {
    const Arguments args = ParseArguments(argc, argv, {}, {});
    if (args.help) {
        std::cout << kHelp;
        return kExitOk;
    }
    const qkpack::PackageInfo info = qkpack::ReadPackage(OnePackage(args), true);
    qkpack::PrintVerification(info, std::cout);
    // Problems in the package are data in the result and not exceptions, so the report is complete
    // before the exit code is chosen.
    return info.problems.empty() ? kExitOk : kExitProblems;
}

// Gathers the signing options and checks that exactly one complete way of naming the key was
// chosen before SignPackage is called.
int RunSign(int argc, char **argv) {
    const Arguments args =
        ParseArguments(argc, argv,
                       {"--cert", "--key", "--pkcs12", "--password-file", "--description", "--url",
                        "--timestamp-url", "--osslsigncode", "--output"},
                       {});
    if (args.help) {
        std::cout << kHelp;
        return kExitOk;
    }
    qkpack::SignOptions options;
    options.package = OnePackage(args);
    options.output = Single(args, "--output", false);
    options.certificate = Single(args, "--cert", false);
    options.key = Single(args, "--key", false);
    options.pkcs12 = Single(args, "--pkcs12", false);
    options.passwordFile = Single(args, "--password-file", false);
    options.description = Single(args, "--description", false);
    options.url = Single(args, "--url", false);
    options.timestampUrl = Single(args, "--timestamp-url", false);
    const std::string program = Single(args, "--osslsigncode", false);
    if (!program.empty()) {
        options.osslsigncode = program;
    }
    const bool pair = !options.certificate.empty() && !options.key.empty();
    const bool single = !options.pkcs12.empty();
    // The first test refuses none or both: --cert alone gives false and false, all three options
    // give true and true. The second catches a half pair beside a full choice: --cert with
    // --pkcs12 gives false and true, passes the first test, and is refused because the certificate
    // is set without a key.
    if (pair == single || (!pair && (!options.certificate.empty() || !options.key.empty()))) {
        throw UsageError("give either --cert with --key, or --pkcs12");
    }
    qkpack::SignPackage(options);
    // An empty output means signing in place, so the package's own name is reported.
    std::cout << (options.output.empty() ? options.package : options.output) << ": signed\n";
    return kExitOk;
}

// Passes the description file and any overrides to BuildPackage. Options left out stay empty or at
// the struct's defaults, and the output name printed is taken from the result, since the command
// line need not give one.
int RunBuild(int argc, char **argv) {
    const Arguments args =
        ParseArguments(argc, argv, {"--output", "--tool-files", "--7zz", "--osslsigncode"}, {});
    if (args.help) {
        std::cout << kHelp;
        return kExitOk;
    }
    if (args.positional.size() != 1) {
        throw UsageError("name exactly one description file");
    }
    qkpack::BuildOptions options;
    options.description = args.positional.front();
    options.output = Single(args, "--output", false);
    options.toolFiles = Single(args, "--tool-files", false);
    if (const std::string program = Single(args, "--7zz", false); !program.empty()) {
        options.sevenZip = program;
    }
    if (const std::string program = Single(args, "--osslsigncode", false); !program.empty()) {
        options.osslsigncode = program;
    }
    // Read before the build starts, so a malformed variable ends the run as a usage error with
    // nothing built.
    options.sourceDateEpoch = SourceDateEpoch();
    const qkpack::BuildResult result = qkpack::BuildPackage(options);
    for (const std::string &note : result.notes) {
        std::cerr << "qkpack: note: " << note << "\n";
    }
    std::cout << result.output << ": " << result.packageBytes << " bytes"
              << (result.signedPackage ? ", signed" : "") << " (stub " << result.stubBytes
              << " bytes, " << result.brandedBytes << " branded)\n";
    return kExitOk;
}

int RunNew(int argc, char **argv) {
    const Arguments args = ParseArguments(argc, argv, {"--title", "--tool-files"}, {});
    if (args.help) {
        std::cout << kHelp;
        return kExitOk;
    }
    if (args.positional.size() != 1) {
        throw UsageError("name exactly one folder");
    }
    const std::string folder = args.positional.front();
    // WritePackageTemplate returns the names of the files relative to the folder, so the folder is
    // put in front of each for printing.
    for (const std::string &file : qkpack::WritePackageTemplate(
             folder, Single(args, "--title", false), Single(args, "--tool-files", false))) {
        std::cout << folder << "/" << file << "\n";
    }
    std::cout << "next: qkpack build " << folder << "/package.toml\n";
    return kExitOk;
}

}  // namespace

// Picks the command and turns every outcome into an exit code: the Run functions return 0 or 1
// themselves, and exceptions derived from std::exception are mapped here. Both entry points end in
// this function, so the platforms behave alike.
int RunCommand(int argc, char **argv) {
    // Without a command the name is empty, matches no branch and reaches the throw below, giving
    // exit code 2.
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "--help" || command == "-h" || command == "help") {
            std::cout << kHelp;
            return kExitOk;
        }
        if (command == "build") {
            return RunBuild(argc, argv);
        }
        if (command == "new") {
            return RunNew(argc, argv);
        }
        if (command == "pack") {
            return RunPack(argc, argv);
        }
        if (command == "inspect") {
            return RunInspect(argc, argv);
        }
        if (command == "verify") {
            return RunVerify(argc, argv);
        }
        if (command == "sign") {
            return RunSign(argc, argv);
        }
        throw UsageError(command.empty() ? "no command given" : "unknown command " + command);
    } catch (const qkpack::DescriptionError &error) {
        // One error can carry several problems, all printed. They get no program prefix, because
        // per the help text each already begins with file, line and column.
        for (const std::string &problem : error.problems()) {
            std::cerr << problem << "\n";
        }
        // Handlers are tried in order, so the specific types must stay above std::exception;
        // UsageError derives from it and would otherwise end with code 1 and without the hint
        // about --help.
        return kExitProblems;
    } catch (const UsageError &error) {
        std::cerr << "qkpack: " << error.what() << "\n(qkpack --help lists the commands)\n";
        return kExitUsage;
    } catch (const PackError &error) {
        std::cerr << "qkpack: " << error.what() << "\n";
        return kExitProblems;
    } catch (const std::exception &error) {
        // What the system raised (memory, file system) ends the run alike.
        std::cerr << "qkpack: " << error.what() << "\n";
        return kExitProblems;
    }
}

#ifdef _WIN32
// Windows hands over its arguments in UTF-16; inside, every text is UTF-8,
// and so is what reaches the console.
int wmain(int argc, wchar_t **argv) {
    // Owns the converted texts. It must be complete before pointers are taken and must outlive
    // RunCommand, because `raw` only points into these strings.
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        std::string text;
        qkpack::Utf16ToUtf8(std::u16string(argv[i], argv[i] + std::wcslen(argv[i])), &text);
        args.push_back(text);
    }
    std::vector<char *> raw;
    for (std::string &arg : args) {
        raw.push_back(arg.data());
    }
    // The language promises a null pointer after the last argument, so the rebuilt array ends the
    // same way.
    raw.push_back(nullptr);
    // The output code page belongs to the console and outlives the program, so the old one is
    // remembered and put back at the end.
    const UINT codePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    const int code = RunCommand(argc, raw.data());
    // Text still buffered must go out while UTF-8 is active; written after the switch back, its
    // non-ASCII characters would be shown in the old code page.
    std::cout.flush();
    SetConsoleOutputCP(codePage);
    return code;
}
#else
// Here the arguments are passed on unconverted, as the bytes the system delivers.
int main(int argc, char **argv) {
    return RunCommand(argc, argv);
}
#endif
