/*
 * Builds the test inputs byte by byte in memory and runs qkpack as a child process. The Put
 * helpers overwrite bytes in a buffer that already has its full size, while the Append helpers
 * grow one. MakeIcon takes its PNG images from MakePng, and WriteRuntimeFolder takes its DLL from
 * MakePeImage and its noise from Filler, then writes through WriteTree and WriteBytes. The
 * builders use neither clock nor random source, so equal arguments give equal bytes.
 */
#include "packager_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/support/file_bytes.h"

#include "packager/crc32.h"

namespace qkpack_test {
namespace fs = std::filesystem;

namespace {

// Low byte first. The buffer must already reach past at + 1, since operator[] does not check the
// index.
void Put16(Bytes &b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

void AppendBig32(Bytes &b, uint32_t v) {
    for (int i = 3; i >= 0; --i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void AppendLittle(Bytes &b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The length counts the data alone, but the CRC covers the kind as well, so both are joined in
// `body` first. `kind` needs four characters. Empty data is fine: IEND becomes 12 bytes, a zero
// length, the kind and the CRC.
void AppendChunk(Bytes &png, const char *kind, const Bytes &data) {
    AppendBig32(png, static_cast<uint32_t>(data.size()));
    Bytes body(kind, kind + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    qkpack::EnsureCrcTables();
    AppendBig32(png, qkpack::Crc32(body.data(), body.size()));
}

}  // namespace

Bytes MakePng(uint32_t width, uint32_t height) {
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        // Each row starts with its filter type; 0 means the samples follow unfiltered.
        raw.push_back(0);
        for (uint32_t x = 0; x < width; ++x) {
            // The ramp stops short of 255: a width of 4 gives 0, 63, 127 and 191.
            raw.insert(raw.end(), {static_cast<uint8_t>(x * 255 / width),
                                   static_cast<uint8_t>(y * 255 / height), 160, 255});
        }
    }
    // Read as a big-endian number, a zlib header must be a multiple of 31: 0x7801 is 30721, or 31
    // * 991.
    Bytes zlib = {0x78, 0x01};
    // A stored block has a 16-bit length, hence the step of 65535. A 256x256 image has 256 * 1025
    // = 262400 raw bytes and takes five blocks, the last of 260. The test for at == 0 still writes
    // one empty final block when there are no pixels.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t length = std::min<size_t>(65535, raw.size() - at);
        zlib.push_back(at + length >= raw.size() ? 1 : 0);
        AppendLittle(zlib, static_cast<uint32_t>(length), 2);
        AppendLittle(zlib, static_cast<uint32_t>(~length & 0xFFFF), 2);
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    // Adler-32 of the uncompressed bytes. Both sums stay below 65521, so b fits the upper 16 bits.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    AppendBig32(zlib, b << 16 | a);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    AppendBig32(header, width);
    AppendBig32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", zlib);
    AppendChunk(png, "IEND", {});
    return png;
}

Bytes MakeIcon(const std::vector<IconSize> &sizes) {
    std::vector<Bytes> images;
    for (const IconSize &entry : sizes) {
        const uint32_t n = entry.size;
        if (entry.png) {
            images.push_back(MakePng(n, n));
            continue;
        }
        Bytes bmp;
        AppendLittle(bmp, 40, 4);
        AppendLittle(bmp, n, 4);
        // The height counts the colour rows and the mask rows together, so it is twice the
        // image's.
        AppendLittle(bmp, 2 * n, 4);
        AppendLittle(bmp, 1, 2);
        AppendLittle(bmp, 32, 2);
        AppendLittle(bmp, 0, 4);
        AppendLittle(bmp, n * n * 4, 4);
        AppendLittle(bmp, 0, 16);
        for (uint32_t i = 0; i < n * n; ++i) {
            bmp.insert(bmp.end(), {static_cast<uint8_t>(i), 90, static_cast<uint8_t>(n), 255});
        }
        // The mask has one bit a pixel, with rows padded to 32 bits: n = 48 gives 8 bytes a row,
        // 384 in all. Zero bits mask nothing out.
        bmp.resize(bmp.size() + (n + 31) / 32 * 4 * n, 0);
        images.push_back(bmp);
    }
    Bytes icon;
    AppendLittle(icon, 0, 2);
    AppendLittle(icon, 1, 2);
    AppendLittle(icon, static_cast<uint32_t>(sizes.size()), 2);
    // Image data starts behind the 6-byte header and the 16-byte entries, at 38 for two images.
    // The images are built first because the entries need their sizes.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        const uint32_t n = sizes[i].size;
        // The field is one byte wide, and 0 stands for 256.
        icon.push_back(static_cast<uint8_t>(n >= 256 ? 0 : n));
        icon.push_back(static_cast<uint8_t>(n >= 256 ? 0 : n));
        icon.push_back(0);
        icon.push_back(0);
        AppendLittle(icon, 1, 2);
        AppendLittle(icon, 32, 2);
        AppendLittle(icon, static_cast<uint32_t>(images[i].size()), 4);
        AppendLittle(icon, offset, 4);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const Bytes &image : images) {
        icon.insert(icon.end(), image.begin(), image.end());
    }
    return icon;
}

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
    // 96 bytes of fixed fields and 16 directories of 8 bytes make 224. The section header then
    // starts at 0x178 and ends at 0x1A0, inside the 0x200 bytes of headers.
    Put16(b, kPe + 20, 224);
    // 0x0002 marks an executable image, 0x0100 a 32-bit machine and 0x2000 a DLL.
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
        // i * 7 alone would repeat every 256 bytes; the second term shifts each repeat by 8.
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
    // Xorshift never leaves a state of zero; adding 1 gives seed 0 a usable start.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The phrase has 15 characters. A byte is raised by one when x is a multiple of 97, which
        // breaks the strict period but leaves the data compressible.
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
    // An empty epoch removes the variable, so a value inherited from the caller's environment
    // cannot reach qkpack.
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
