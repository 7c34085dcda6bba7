/*
 * Writes and reads whole files through binary streams, so line ends stay as given; failures come
 * back as false or empty bytes.
 */
#include "tests/support/file_bytes.h"

#include <fstream>
#include <iterator>

bool WriteFileBytes(const std::filesystem::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails late still shows in the stream state
    // returned below.
    out.close();
    return static_cast<bool>(out);
}

bool ReadFileBytes(const std::filesystem::path &path, std::string *bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string FileBytes(const std::filesystem::path &path) {
    std::string bytes;
    ReadFileBytes(path, &bytes);
    return bytes;
}
