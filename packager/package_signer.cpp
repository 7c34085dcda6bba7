/*
 * Signs a finished package with osslsigncode and puts the result in place only once it has passed
 * its own check. The package is verified, signed into a partial file, and that file is verified in
 * turn before it is renamed to the output. Until that rename neither the package nor an existing
 * output is touched; a failed tool run, check or rename removes the partial file.
 */
#include "packager/package_signer.h"

#include <filesystem>

#include "packager/host_files.h"
#include "packager/input_tree.h"
#include "packager/package_reader.h"
#include "packager/tool_runner.h"

namespace qkpack {
namespace fs = std::filesystem;

namespace {

void RequireVerified(const std::string &path, const std::string &what) {
    const PackageInfo info = ReadPackage(path, true);
    if (info.problems.empty()) {
        return;
    }
    std::string message = what + " does not verify:";
    for (const std::string &problem : info.problems) {
        message += "\n  " + problem;
    }
    throw PackError(message);
}

}  // namespace

void SignPackage(const SignOptions &options) {
    RequireVerified(options.package, options.package);
    // A non-zero offset means that a certificate table is already there.
    if (ReadPackage(options.package, false).pe.securityOffset != 0) {
        throw PackError(options.package + " is signed already");
    }
    const std::string output = options.output.empty() ? options.package : options.output;
    // Lies in the output's folder, so the final rename stays within one folder; the process number
    // keeps parallel runs apart.
    const std::string partial = output + ".partial-" + std::to_string(ProcessNumber());
    std::vector<std::string> argv = {options.osslsigncode, "sign", "-h", "sha256"};
    if (!options.pkcs12.empty()) {
        argv.insert(argv.end(), {"-pkcs12", options.pkcs12});
    } else {
        argv.insert(argv.end(), {"-certs", options.certificate, "-key", options.key});
    }
    if (!options.passwordFile.empty()) {
        argv.insert(argv.end(), {"-readpass", options.passwordFile});
    }
    if (!options.description.empty()) {
        argv.insert(argv.end(), {"-n", options.description});
    }
    if (!options.url.empty()) {
        argv.insert(argv.end(), {"-i", options.url});
    }
    if (!options.timestampUrl.empty()) {
        argv.insert(argv.end(), {"-ts", options.timestampUrl});
    }
    argv.insert(argv.end(), {"-in", options.package, "-out", partial});
    const ToolResult result = RunTool(argv);
    std::error_code error;
    if (result.exitCode != 0) {
        fs::remove(FilePath(partial), error);
        throw PackError("osslsigncode failed" +
                        (result.exitCode > 0 ? " with exit code " + std::to_string(result.exitCode)
                                             : std::string()) +
                        (result.output.empty() ? "" : ":\n" + result.output));
    }
    try {
        RequireVerified(partial, "the signed package");
    } catch (...) {
        // The error_code form does not throw, so the verification's own exception is the one
        // passed on.
        fs::remove(FilePath(partial), error);
        throw;
    }
    // Replaces an existing output; when signing in place, this is the moment the package changes.
    fs::rename(FilePath(partial), FilePath(output), error);
    if (error) {
        fs::remove(FilePath(partial), error);
        throw PackError("cannot write " + output + ": " + error.message());
    }
}

}  // namespace qkpack
