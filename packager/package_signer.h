// sign: Authenticode signature by osslsigncode with the vendor's own
// certificate and key. The signed file keeps the package layout: zero bytes
// to a multiple of 8 behind packageEnd, then the certificate table.
#pragma once

#include <string>

namespace qkpack {

struct SignOptions {
    std::string package;
    std::string output;       // empty: sign in place
    std::string certificate;  // PEM or DER certificate chain, with `key`
    std::string key;
    std::string pkcs12;  // instead of certificate and key
    std::string passwordFile;
    std::string description;  // shown by Windows as the signed program's name
    std::string url;
    std::string timestampUrl;
    std::string osslsigncode = "osslsigncode";
};

// Throws PackError when the package does not verify before or after
// signing, or when osslsigncode fails; the package is then unchanged.
void SignPackage(const SignOptions &options);

}  // namespace qkpack
