// Whole files as bytes: the fixtures tests write and the results they read.
// Built for Windows and for the host.
#pragma once

#include <filesystem>
#include <string>

// Creates or replaces the file. False when it cannot be written whole.
bool WriteFileBytes(const std::filesystem::path &path, const std::string &bytes);

// The file's bytes; false when it cannot be opened or read.
bool ReadFileBytes(const std::filesystem::path &path, std::string *bytes);

// The file's bytes; empty when it cannot be read.
std::string FileBytes(const std::filesystem::path &path);
