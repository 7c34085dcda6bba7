#include "packager/package_builder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>

#include "format/package_layout.h"
#include "packager/block_compressor.h"
#include "packager/coder_rules.h"
#include "packager/crc32.h"
#include "packager/host_files.h"
#include "packager/package_reader.h"
#include "packager/pe_image.h"
#include "packager/seven_zip_writer.h"
#include "packager/tool_runner.h"

namespace qkpack {
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kTwoGiB = uint64_t{1} << 31;

std::vector<uint8_t> ReadWholeFile(const std::string &path) {
    std::ifstream file(FilePath(path), std::ios::binary);
    if (!file) {
        throw PackError("cannot read " + path);
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

// A program named with a folder must stay found after 7zz changes folder.
std::string ResolveProgram(const std::string &program) {
    // A bare name such as "7zz" is passed on unchanged. Only a name with a folder in it, such as
    // "tools/7zz", is tied to the current folder.
    if (!NamesFolder(program)) {
        return program;
    }
    return PathText(fs::absolute(FilePath(program)));
}

// One block still to be compressed: the names that share it, in their order inside the block, and
// the switches for it. The method is only pointed to, so the list must outlive the plan.
struct BlockPlan {
    std::vector<std::string> names;
    const std::vector<std::string> *method;
};

// Every file becomes an entry, but a file without content is listed as empty and must not appear
// in the plan. All files have to lie below one root, because the root is worked out from the first
// one only.
ArchiveContent CompressPlan(const std::string &sevenZip, const std::vector<InputFile> &files,
                            const std::vector<BlockPlan> &plan, const std::string &scratch) {
    ArchiveContent content;
    std::string root;
    for (const InputFile &file : files) {
        content.entries.push_back({file.name, file.fileTime, file.attributes});
        if (file.size == 0) {
            content.emptyFiles.push_back(file.name);
        }
        // With the path "/in/docs/a.txt" and the name "docs/a.txt" the root is "/in/".
        if (root.empty()) {
            // Every file's path ends in its name: what is left is the root.
            root = file.path.substr(0, file.path.size() - file.name.size());
        }
    }
    // Blocks are independent: compress them side by side, one thread each.
    std::vector<std::future<CompressedBlock>> jobs;
    for (const BlockPlan &block : plan) {
        // The block is copied into the job, everything else is used by reference. That holds even
        // when a job throws: futures from std::async wait in their destructors, and the jobs are
        // destroyed before the root they refer to.
        jobs.push_back(std::async(std::launch::async, [&, block] {
            return CompressBlock(sevenZip, root, block.names, *block.method, scratch);
        }));
    }
    // Results are taken in plan order, not in the order the jobs finish, so the block order does
    // not depend on timing. get() also passes on an exception thrown in the job.
    for (auto &job : jobs) {
        content.blocks.push_back(job.get());
    }
    return content;
}

BlockCoders DescribeBlockOf(const CompressedBlock &block) {
    return DescribeBlock(block.folderRecord.data(), block.folderRecord.size());
}

// Stops before assembly when DescribeBlock reports a problem with a block's coders. The first name
// identifies the block in the message, so a block must hold at least one name.
void RefuseBlockProblems(const ArchiveContent &content, const char *label) {
    for (size_t i = 0; i < content.blocks.size(); ++i) {
        const CompressedBlock &block = content.blocks[i];
        const BlockCoders coders = DescribeBlockOf(block);
        if (!coders.problem.empty()) {
            throw PackError(std::string("the ") + label + " block of '" + block.names.front() +
                            "' would use " + coders.description + ": " + coders.problem);
        }
    }
}

std::vector<uint8_t> ReadyArchive(const std::string &path) {
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    if (bytes.size() < kSignatureHeaderBytes || !StartsWithSevenZipSignature(bytes.data())) {
        throw PackError(path + " is not a 7z archive");
    }
    // The 7z start header is 32 bytes long and stores the offset of the end header at byte 12 and
    // its size at byte 20, the offset counted from byte 32. An offset of 1000 and a size of 50
    // give an archive of 1082 bytes.
    const uint64_t length = 32 + LoadUInt64(&bytes[12]) + LoadUInt64(&bytes[20]);
    if (length > bytes.size()) {
        throw PackError(path + " is cut short: its header says " + std::to_string(length) +
                        " bytes");
    }
    // Anything behind the archive (a second volume, junk) is not ours.
    bytes.resize(static_cast<size_t>(length));
    return bytes;
}

}  // namespace

// Groups are checked completely before anything is compressed, so a bad group costs no compression
// time. Files outside the groups each get a block of their own.
std::vector<uint8_t> BuildPayloadArchive(const std::string &sevenZip,
                                         const std::vector<InputFile> &files,
                                         const std::vector<std::vector<std::string>> &groups,
                                         const std::vector<std::string> &method,
                                         const std::string &scratch) {
    if (files.empty()) {
        throw PackError("the payload holds no files");
    }
    std::map<std::string, const InputFile *> byName;
    for (const InputFile &file : files) {
        byName[file.name] = &file;
    }
    std::map<std::string, size_t> groupOf;
    for (size_t g = 0; g < groups.size(); ++g) {
        for (const std::string &name : groups[g]) {
            auto found = byName.find(name);
            if (found == byName.end()) {
                throw PackError("the solid group names '" + name + "', which the payload lacks");
            }
            if (found->second->size == 0) {
                throw PackError("the solid group names the empty file '" + name +
                                "'; empty files belong to no block");
            }
            // The map spans all groups, so a name repeated inside a single group is refused here
            // as well.
            if (!groupOf.emplace(name, g).second) {
                throw PackError("'" + name + "' is named in two solid groups");
            }
        }
    }
    // Blocks in the order of their first file; a group's files together.
    std::vector<BlockPlan> plan;
    std::set<size_t> placed;
    // With files a, b, c, d and the group {c, a} the blocks are {c, a}, {b}, {d}. The group is
    // placed when a is met and skipped at c, and it keeps the order it was written in.
    for (const InputFile &file : files) {
        if (file.size == 0) {
            continue;
        }
        auto group = groupOf.find(file.name);
        if (group == groupOf.end()) {
            plan.push_back({{file.name}, &method});
        } else if (placed.insert(group->second).second) {
            plan.push_back({groups[group->second], &method});
        }
    }
    ArchiveContent content = CompressPlan(sevenZip, files, plan, scratch);
    RefuseBlockProblems(content, "payload");
    // The archive's own header is compressed as well, in a block separate from the files. The
    // checksum passed along is that of the plain header, before compression.
    const std::vector<uint8_t> header = BuildPlainHeader(content);
    const CompressedBlock headerBlock = CompressBytes(sevenZip, header, kHeaderMethod, scratch);
    return AssembleArchiveWithPackedHeader(content, headerBlock,
                                           Crc32(header.data(), header.size()));
}

std::vector<uint8_t> BuildRuntimeArchive(const std::string &sevenZip,
                                         const std::vector<InputFile> &files,
                                         const std::string &scratch) {
    // Stored, so each file is a block of its own (7-Zip stores nothing
    // solid). The runtime library comes last, as the start-up program's
    // staging order has it; every other file in name order before it. The
    // library's block is read by the start-up program's second reader while
    // the other files are written.
    std::vector<BlockPlan> plan;
    for (const bool executables : {false, true}) {
        for (const InputFile &file : files) {
            if (file.size > 0 && file.isExecutable == executables) {
                plan.push_back({{file.name}, &kRuntimeMethod});
            }
        }
    }
    ArchiveContent content = CompressPlan(sevenZip, files, plan, scratch);
    RefuseBlockProblems(content, "runtime");
    return AssembleArchive(content);
}

// The stub is checked before any compression starts. It is then changed in memory only: first the
// link time, and the checksum once all the other parts are final.
PackResult Pack(const PackOptions &options) {
    PackResult result;
    std::vector<uint8_t> stub = ReadWholeFile(options.stub);
    // Zeros fill the rest when the stub is shorter than the head, so the header parsers get a
    // buffer of full size.
    std::vector<uint8_t> head(stub.begin(), stub.begin() + std::min<size_t>(stub.size(), 4096));
    head.resize(kImageHeadBytes, 0);
    if (!ComputeImageEnd(head.data(), &result.imageEnd)) {
        throw PackError(options.stub +
                        " is not an executable the start-up code accepts (MZ, PE "
                        "header and section table within its first 4096 bytes)");
    }
    // Longer and shorter are both refused: the package header is written right behind the stub,
    // where the image is computed to end.
    if (stub.size() != result.imageEnd) {
        throw PackError(options.stub + " is " + std::to_string(stub.size()) +
                        " bytes long but its image ends at " + std::to_string(result.imageEnd) +
                        "; the package data must follow the last section directly (strip the "
                        "overlay or debug data)");
    }
    // Widened before the addition, since a 32-bit sum near the top of the range would wrap to a
    // small number and pass.
    if (uint64_t{result.imageEnd} + 2 >= kTwoGiB) {
        throw PackError(
            "the stub's image ends at or above 2 GiB; the payload archive must "
            "begin below the offsets the start-up program can reach");
    }
    PeFields pe;
    const std::string peProblem = ReadPeFields(head, &pe);
    if (!peProblem.empty()) {
        throw PackError(options.stub + ": " + peProblem);
    }
    // A signature covers the bytes of the stub, and it would no longer match once package data is
    // appended.
    if (pe.securityOffset != 0 || pe.securitySize != 0) {
        throw PackError(options.stub + " is signed; sign the package, not the stub");
    }
    // The PE field is an unsigned 32-bit number, so the epoch is clamped: -5 becomes 0 and
    // 4294967300 becomes 4294967295.
    if (options.sourceDateEpoch) {
        const int64_t epoch = *options.sourceDateEpoch;
        StoreUInt32(stub, pe.timeStampOffset,
                    static_cast<uint32_t>(epoch < 0            ? 0
                                          : epoch > 0xFFFFFFFF ? 0xFFFFFFFF
                                                               : epoch));
    }

    const std::string sevenZip = ResolveProgram(options.sevenZip);
    TempFolder scratch;
    std::vector<uint8_t> payload;
    std::error_code error;
    const std::vector<std::string> &method =
        options.payloadMethod.empty() ? kPayloadMethod : options.payloadMethod;
    // Files already collected win over the payload path, which is then not looked at.
    if (options.payloadFiles) {
        payload = BuildPayloadArchive(sevenZip, *options.payloadFiles, options.payloadGroups,
                                      method, scratch.path());
    } else if (fs::is_directory(options.payload, error)) {
        const std::vector<InputFile> files =
            CollectFiles(options.payload, options.sourceDateEpoch, &result.notes);
        const std::vector<std::vector<std::string>> groups =
            options.solidGroups.empty() ? std::vector<std::vector<std::string>>{}
                                        : ReadSolidGroups(options.solidGroups);
        payload = BuildPayloadArchive(sevenZip, files, groups, method, scratch.path());
    } else {
        // Any path that is not a folder ends up here, a missing one too, and ReadWholeFile then
        // reports it as unreadable.
        payload = ReadyArchive(options.payload);
    }
    std::vector<uint8_t> runtime;
    if (fs::is_directory(options.runtime, error)) {
        const std::vector<InputFile> files =
            CollectFiles(options.runtime, options.sourceDateEpoch, &result.notes);
        runtime = BuildRuntimeArchive(sevenZip, files, scratch.path());
    } else {
        runtime = ReadyArchive(options.runtime);
    }

    result.payloadLength = payload.size();
    result.runtimeLength = runtime.size();
    // The offset just behind the runtime archive, summed in 64 bits. The header stores it with the
    // payload length, and together with the image's end they fix where each archive starts and
    // stops.
    result.packageEnd =
        uint64_t{result.imageEnd} + kPackageHeaderBytes + payload.size() + runtime.size();
    std::vector<uint8_t> header(kPackageHeaderBytes);
    EncodePackageHeader(result.payloadLength, result.packageEnd, header.data());

    // The checksum covers the whole file; a stub that carries one gets the
    // package's, which also keeps the stub's link time out of the result.
    if (pe.checksum != 0) {
        // Has to be the last change to any part, because the sum runs over all four in file order.
        // The offset tells PeChecksum where the checksum field itself lies.
        StoreUInt32(stub, pe.checksumOffset,
                    PeChecksum({&stub, &header, &payload, &runtime}, pe.checksumOffset));
    }

    // Written beside the output and checked there, so that a refused
    // package never replaces a good one.
    const std::string partial = options.output + ".partial-" + std::to_string(ProcessNumber());
    {
        std::ofstream out(FilePath(partial), std::ios::binary | std::ios::trunc);
        for (const std::vector<uint8_t> *part : {&stub, &header, &payload, &runtime}) {
            out.write(reinterpret_cast<const char *>(part->data()),
                      static_cast<std::streamsize>(part->size()));
        }
        // Closed explicitly, so that an error while flushing the last bytes shows in the stream
        // state tested next. ReadPackage also needs the whole file on disk.
        out.close();
        if (!out) {
            fs::remove(FilePath(partial), error);
            throw PackError("cannot write " + partial);
        }
    }
    const PackageInfo check = ReadPackage(partial, true);
    if (!check.problems.empty()) {
        fs::remove(FilePath(partial), error);
        std::string message = "the package would not work:";
        for (const std::string &problem : check.problems) {
            message += "\n  " + problem;
        }
        throw PackError(message);
    }
    fs::permissions(FilePath(partial),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    error);
    // Both names lie in the same folder, so this is a plain rename that replaces an earlier output
    // in one step.
    fs::rename(FilePath(partial), FilePath(options.output), error);
    if (error) {
        fs::remove(FilePath(partial), error);
        throw PackError("cannot write " + options.output);
    }
    return result;
}

}  // namespace qkpack
