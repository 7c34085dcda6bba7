/*
 * Turns a folder into a sorted list of file records and reads the text file that groups entry
 * names. The walk takes facts about each item, refuses what cannot be packed, clamps the write
 * time and looks for an executable's signature; name clashes are checked last, once all names are
 * known. Problems are thrown as PackError, so a caller gets a complete list or none.
 */
#include "packager/input_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "packager/host_files.h"
#include "packager/name_rules.h"

namespace qkpack {
namespace fs = std::filesystem;

uint64_t UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds) {
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    // Times before 1601 have no unsigned file time and become 0. Otherwise second 0 with 250
    // nanoseconds gives 116444736000000000 + 2, the rest below 100 nanoseconds being dropped.
    if (seconds < -kSecondsFrom1601To1970) {
        return 0;
    }
    return static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * 10000000u + nanoseconds / 100;
}

namespace {

bool LooksLikePeImage(const std::string &path) {
    std::ifstream file(FilePath(path), std::ios::binary);
    // 0x40 bytes is the size of the DOS header, whose last four bytes hold the offset of the PE
    // signature. A shorter file fails the read and is no image.
    unsigned char head[0x40] = {};
    if (!file.read(reinterpret_cast<char *>(head), sizeof head)) {
        return false;
    }
    if (head[0] != 'M' || head[1] != 'Z') {
        return false;
    }
    const uint32_t pe = uint32_t{head[0x3C]} | uint32_t{head[0x3D]} << 8 |
                        uint32_t{head[0x3E]} << 16 | uint32_t{head[0x3F]} << 24;
    unsigned char signature[4] = {};
    // An offset beyond the end of the file makes the following read fail, so it yields false.
    file.seekg(pe);
    return file.read(reinterpret_cast<char *>(signature), 4) && signature[0] == 'P' &&
           signature[1] == 'E' && signature[2] == 0 && signature[3] == 0;
}

}  // namespace

std::vector<InputFile> CollectFiles(const std::string &root, std::optional<int64_t> sourceDateEpoch,
                                    std::vector<std::string> *notes) {
    std::error_code error;
    if (!fs::is_directory(FilePath(root), error)) {
        throw PackError(root + " is not a folder");
    }
    std::vector<InputFile> files;
    fs::recursive_directory_iterator walk(FilePath(root), error);
    if (error) {
        throw PackError("cannot read " + root + ": " + error.message());
    }
    for (auto it = fs::begin(walk); it != fs::end(walk); it.increment(error)) {
        if (error) {
            throw PackError("cannot read " + root + ": " + error.message());
        }
        const fs::path &path = it->path();
        const std::string name = fs::relative(path, FilePath(root)).generic_u8string();
        FileFacts info;
        if (!ReadFileFacts(PathText(path), &info)) {
            throw PackError("cannot read " + PathText(path));
        }
        if (info.kind == FileFacts::kFolder) {
            // The walk descends into folders by itself, so a folder needs no record; only an empty
            // one would vanish without a trace, hence the note.
            if (fs::is_empty(path, error)) {
                notes->push_back("the empty folder '" + name + "' is left out");
            }
            continue;
        }
        if (info.kind != FileFacts::kRegular) {
            throw PackError("'" + name + "' is not a regular file (links and devices are refused)");
        }
        const std::string why = CheckEntryName(name);
        if (!why.empty()) {
            throw PackError("the name '" + name + "' " + why);
        }
        InputFile file;
        file.name = name;
        // "/" throughout, as in `name`, which the path ends in.
        file.path = path.generic_u8string();
        file.size = info.size;
        int64_t seconds = info.seconds;
        uint32_t nanoseconds = info.nanoseconds;
        // Equality is included so that the fraction goes too: with an epoch of 1000, a write at
        // 1000.5 becomes 1000.0. Older times stay as they are.
        if (sourceDateEpoch && seconds >= *sourceDateEpoch) {
            seconds = *sourceDateEpoch;
            nanoseconds = 0;
        }
        file.fileTime = UnixTimeToFileTime(seconds, nanoseconds);
        file.attributes = kAttributeArchive | (info.readOnly ? kAttributeReadOnly : 0);
        file.isExecutable = file.size > 0 && LooksLikePeImage(file.path);
        files.push_back(file);
    }
    // Directory order is unspecified; sorting by bytes makes the list the same on each run.
    std::sort(files.begin(), files.end(),
              [](const InputFile &a, const InputFile &b) { return a.name < b.name; });
    std::vector<std::string> names;
    for (const InputFile &file : files) {
        names.push_back(file.name);
    }
    const std::vector<std::string> clashes =
        FindNameClashes(names, std::vector<bool>(names.size(), false));
    if (!clashes.empty()) {
        throw PackError(clashes.front());
    }
    return files;
}

std::vector<std::vector<std::string>> ReadSolidGroups(const std::string &path) {
    std::ifstream file(FilePath(path));
    if (!file) {
        throw PackError("cannot read the solid groups file " + path);
    }
    // The list starts with one open group, so `back()` is valid from the first line on.
    std::vector<std::vector<std::string>> groups(1);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Comments are skipped before the blank test, so a comment between two names does not
        // split their group.
        if (!line.empty() && line[0] == '#') {
            continue;
        }
        if (line.find_first_not_of(" \t") == std::string::npos) {
            // A run of blank lines opens just one new group, because an empty last group is
            // reused.
            if (!groups.back().empty()) {
                groups.emplace_back();
            }
            continue;
        }
        groups.back().push_back(line);
    }
    // Drops the group left open by trailing blank lines; a file without names gives an empty list.
    if (groups.back().empty()) {
        groups.pop_back();
    }
    return groups;
}

}  // namespace qkpack
