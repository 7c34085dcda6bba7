#include "packager_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/support/file_bytes.h"

namespace qkpack_test {
namespace fs = std::filesystem;

namespace {

void Put16(Bytes &b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

}  // namespace

Bytes MakePeImage(bool dll, uint32_t rawSize) {
    constexpr uint32_t kPe = 0x80;
    constexpr uint32_t kRaw = 0x200;
    Bytes b(kRaw + rawSize, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kPe);
    Put32(b, kPe, 0x4550);
    Put16(b, kPe + 4, 0x14C);       // i386
    Put16(b, kPe + 6, 1);           // one section
    Put32(b, kPe + 8, 0x5EED5EED);  // link time stamp
    Put16(b, kPe + 20, 224);
    Put16(b, kPe + 22, dll ? 0x2102 : 0x0102);
    const uint32_t opt = kPe + 24;
    Put16(b, opt, 0x10B);
    Put32(b, opt + 92, 16);  // data directories
    const uint32_t section = opt + 224;
    std::copy_n(".text", 5, b.begin() + section);
    Put32(b, section + 8, rawSize);
    Put32(b, section + 12, 0x1000);
    Put32(b, section + 16, rawSize);
    Put32(b, section + 20, kRaw);
    for (uint32_t i = 0; i < rawSize; ++i) {
        b[kRaw + i] = static_cast<uint8_t>(i * 7 + (i >> 5));
    }
    return b;
}

Bytes ReadBytes(const std::string &path) {
    const std::string bytes = FileBytes(path);
    return Bytes(bytes.begin(), bytes.end());
}

void WriteBytes(const std::string &path, const Bytes &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

void WriteTree(const std::string &root, const std::map<std::string, Bytes> &files) {
    for (const auto &[name, bytes] : files) {
        WriteBytes(root + "/" + name, bytes);
    }
}

Bytes Text(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

Bytes Filler(size_t size, uint32_t seed, bool repetitive) {
    Bytes b(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = repetitive ? static_cast<uint8_t>("firmware block "[i % 15] + (x % 97 == 0))
                          : static_cast<uint8_t>(x);
    }
    return b;
}

void WriteRuntimeFolder(const std::string &root) {
    WriteTree(root, {{"qkdlg.dat", Text("dialogs\n")},
                     {"qklng.dat", Text("texts\n")},
                     {"qkfprop.dat", {}},
                     {"qkheader.png", Filler(300, 1, false)},
                     {"qkwaterm.png", Filler(900, 2, false)},
                     {"qkwelcEnglish.md", Text("# Welcome\n")},
                     {"qksreadEnglish.md", Text("# Read me\n")},
                     {"qkfinEnglish.md", Text("# Done\n")},
                     {"ZUDuve.dll", MakePeImage(true, 0x1000)}});
}

std::string QkpackPath() {
    return QKPACK_PATH;
}

QkpackRun RunQkpack(const std::vector<std::string> &args, const std::string &epoch) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    if (epoch.empty()) {
        argv.push_back("-u");
        argv.push_back("SOURCE_DATE_EPOCH");
    } else {
        argv.push_back("SOURCE_DATE_EPOCH=" + epoch);
    }
    argv.push_back(QkpackPath());
    argv.insert(argv.end(), args.begin(), args.end());
    const qkpack::ToolResult result = qkpack::RunTool(argv);
    return {result.exitCode, result.output};
}

}  // namespace qkpack_test
