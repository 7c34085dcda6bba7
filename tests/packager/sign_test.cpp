// sign with a throw-away certificate: the signed package keeps the layout
// (zero bytes to a multiple of 8, then the certificate table) and verifies.
#include <filesystem>

#include "gtest/gtest.h"
#include "packager/package_reader.h"
#include "packager_fixtures.h"

namespace qkpack_test {
namespace {

// Both kinds of credentials hold the same key and certificate and sign the same package, so the
// same layout is expected from both.
TEST(SignTest, SignedPackageKeepsTheLayoutAndVerifies) {
    qkpack::TempFolder scratch;
    const std::string root = scratch.path();
    WriteBytes(root + "/stub.exe", MakePeImage(false));
    WriteRuntimeFolder(root + "/runtime");
    // An odd payload size, so that the padding before the table is not empty.
    WriteTree(root + "/payload", {{"a.bin", Filler(12345, 9, false)}});
    ASSERT_EQ(RunQkpack({"pack", "--stub", root + "/stub.exe", "--payload", root + "/payload",
                         "--runtime", root + "/runtime", "-o", root + "/package.exe"})
                  .exitCode,
              0);
    const qkpack::ToolResult made = qkpack::RunTool(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", root + "/key.pem",
         "-out", root + "/cert.pem", "-days", "2", "-subj", "/CN=Throw-away Test Vendor"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The file ends in a newline that the bundle's password does not have, so signing works only
    // if the newline is not taken as part of the password.
    WriteBytes(root + "/password", Text("secret\n"));
    const qkpack::ToolResult bundled = qkpack::RunTool(
        {"openssl", "pkcs12", "-export", "-inkey", root + "/key.pem", "-in", root + "/cert.pem",
         "-out", root + "/vendor.p12", "-passout", "pass:secret"});
    ASSERT_EQ(bundled.exitCode, 0) << bundled.output;

    const struct {
        const char *what;
        std::vector<std::string> credentials;
    } cases[] = {
        {"PEM certificate and key", {"--cert", root + "/cert.pem", "--key", root + "/key.pem"}},
        {"PKCS#12 with a password file",
         {"--pkcs12", root + "/vendor.p12", "--password-file", root + "/password"}},
    };
    // Read before signing, as the measure for packageEnd: signing may add bytes behind the package
    // but must not move its end.
    const qkpack::PackageInfo unsignedInfo = qkpack::ReadPackage(root + "/package.exe", false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = root + "/signed.exe";
        std::vector<std::string> args = {"sign"};
        args.insert(args.end(), c.credentials.begin(), c.credentials.end());
        args.insert(args.end(),
                    {"--description", "Test Package", "-o", output, root + "/package.exe"});
        const QkpackRun run = RunQkpack(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;

        const qkpack::PackageInfo info = qkpack::ReadPackage(output, true);
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(info.problems.empty()) << info.problems.front();
        EXPECT_EQ(info.packageEnd, unsignedInfo.packageEnd);
        // Rounds up to a multiple of 8: an end of 12345 gives 12352, and an end of 12352 stays.
        EXPECT_EQ(info.pe.securityOffset, (info.packageEnd + 7) / 8 * 8);
        // Without this check, a package that happened to end on a multiple of 8 would pass and
        // leave the padding untested.
        EXPECT_GT(info.paddingBytes, 0u);
        // The certificate table has to be the last thing in the file.
        EXPECT_EQ(info.pe.securityOffset + info.pe.securitySize, info.fileSize);
        EXPECT_EQ(RunQkpack({"verify", output}).exitCode, 0);

        // The signed file is now the input, and a second signature must be refused, not added.
        const QkpackRun again =
            RunQkpack({"sign", "--cert", root + "/cert.pem", "--key", root + "/key.pem", output});
        EXPECT_EQ(again.exitCode, 1);
        EXPECT_NE(again.output.find("signed already"), std::string::npos) << again.output;
    }
}

}  // namespace
}  // namespace qkpack_test
