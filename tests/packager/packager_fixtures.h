// Fixtures for the packager's tests, all made at test time: PE images built
// in memory, folders of small files, and qkpack run as users run it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "packager/tool_runner.h"

namespace qkpack_test {

using Bytes = std::vector<uint8_t>;

// A 32-bit x86 PE image with one section whose raw data ends the file.
Bytes MakePeImage(bool dll, uint32_t rawSize = 0x400);

Bytes ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const Bytes &bytes);

// Files under `root` by "/"-separated name; folders are made as needed.
void WriteTree(const std::string &root, const std::map<std::string, Bytes> &files);

Bytes Text(const std::string &text);

// Deterministic bytes: compressible when `repetitive`, else noise.
Bytes Filler(size_t size, uint32_t seed, bool repetitive);

// A runtime folder with every file the start-up program and the runtime
// library need, ZUDuve.dll a DLL built in memory.
void WriteRuntimeFolder(const std::string &root);

// A whole PNG file (8-bit RGBA, stored deflate blocks) of a colour gradient.
Bytes MakePng(uint32_t width, uint32_t height);

// An icon file with one image a size: a 32-bit bitmap, or a PNG when
// `png` says so for that size.
struct IconSize {
    uint32_t size;
    bool png;
};
Bytes MakeIcon(const std::vector<IconSize> &sizes);

struct QkpackRun {
    int exitCode;
    std::string output;
};

// qkpack with these arguments; `epoch` sets SOURCE_DATE_EPOCH when not empty.
QkpackRun RunQkpack(const std::vector<std::string> &args, const std::string &epoch = "1700000000");

std::string QkpackPath();

}  // namespace qkpack_test
