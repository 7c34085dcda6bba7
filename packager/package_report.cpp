/*
 * Turns a finished PackageInfo into text for people, into JSON, or into a verification verdict.
 * The printers read nothing from the package file and change nothing: the figures and problems
 * come from the PackageInfo, and the overall memory need is computed from it by ProgramMemoryNeed.
 * Small helpers format checksums, attributes, times and table columns for the printers. Parts that
 * were not read are left out of the text, while the JSON keeps its keys and uses null, false, zero
 * or empty lists.
 */
#include "packager/package_report.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "format/archive_reader.h"
#include "packager/host_files.h"
#include "packager/text_utf.h"

namespace qkpack {
namespace {

// Pads to eight digits, so that checksums and attributes line up: 31 gives 0000001F.
std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Returns the text with its quotes. Quotes and backslashes get a backslash, control characters
// become a four-digit escape (a line feed gives 000a), and UTF-8 bytes pass unchanged.
std::string JsonString(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        // Plain char may be signed. Without the cast a UTF-8 byte such as 0xC3 would be negative,
        // count as below 0x20 and be escaped as a control character.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Gives one fixed place each to directory, read-only, hidden, system and archive, with a dot for a
// clear bit, then the raw value. 0x21 gives ".R..A 00000021".
std::string AttributeLetters(const EntryInfo &entry) {
    if (!entry.hasAttributes) {
        return "-";
    }
    std::string letters;
    const uint32_t a = entry.attributes;
    letters += (a & 0x10) ? 'D' : '.';
    letters += (a & 0x01) ? 'R' : '.';
    letters += (a & 0x02) ? 'H' : '.';
    letters += (a & 0x04) ? 'S' : '.';
    letters += (a & 0x20) ? 'A' : '.';
    // U: the high bits hold a Unix mode, shown in octal.
    if (HasUnixModeBits(a)) {
        char mode[16];
        // The upper 16 bits hold the mode; the mask drops the file type above the permission bits.
        // For 0x81A48020 the upper half is octal 100644, which prints as U0644.
        std::snprintf(mode, sizeof mode, "U%04o", static_cast<unsigned>((a >> 16) & 07777));
        letters += std::string(" ") + mode;
    }
    return letters + " " + Hex32(a);
}

// The width includes the gap to the next column. Text that fills or exceeds it still gets one
// space, so neighbouring columns never run together; later columns of that row just shift.
std::string Padded(const std::string &text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Picks by decodeMemory, not by unpacked size, with the same first-wins rule on ties as
// ProgramMemoryNeed. label and index are written just when a block is found, so callers must test
// the returned pointer before using them. The pointer leads into info.
const BlockInfo *LargestBlock(const PackageInfo &info, const char **label, size_t *index) {
    const BlockInfo *largest = nullptr;
    for (const auto &[name, archive] :
         {std::pair<const char *, const ArchiveInfo *>{"payload", &info.payload},
          std::pair<const char *, const ArchiveInfo *>{"runtime", &info.runtime}}) {
        for (size_t i = 0; i < archive->blocks.size(); ++i) {
            if (largest == nullptr || archive->blocks[i].decodeMemory > largest->decodeMemory) {
                largest = &archive->blocks[i];
                *label = name;
                *index = i;
            }
        }
    }
    return largest;
}

// Prints nothing for a package without blocks. The need is rounded up to whole MiB, so a value
// slightly over the limit does not look equal to it; the limit itself is exactly 1536 MiB.
void PrintMemoryNeed(const PackageInfo &info, std::ostream &out) {
    const MemoryNeed need = ProgramMemoryNeed(info);
    if (need.info == nullptr) {
        return;
    }
    out << "memory: extracting takes " << need.bytes << " bytes ("
        << ((need.bytes + (1u << 20) - 1) >> 20) << " MiB) for " << need.label << " block "
        << need.block << ", "
        << (need.info->streams ? "streamed through its dictionary" : "decoded whole")
        << "; the limit is " << (kProgramMemoryLimit >> 20) << " MiB\n";
}

void PrintArchive(const char *label, const ArchiveInfo &archive, std::ostream &out) {
    out << "\n"
        << label << " archive: " << archive.blocks.size() << " blocks, " << archive.entries.size()
        << " entries, header " << archive.header << "\n";
    // The widths here must match those of the rows below, or headings and values drift apart.
    out << "  " << Padded("block", 7) << Padded("coders", 36) << Padded("packed", 10)
        << Padded("unpacked", 10) << "entries\n";
    for (size_t i = 0; i < archive.blocks.size(); ++i) {
        const BlockInfo &block = archive.blocks[i];
        out << "  " << Padded(std::to_string(i), 7) << Padded(block.coders, 36)
            << Padded(std::to_string(block.packedSize), 10)
            << Padded(std::to_string(block.unpackedSize), 10) << block.entries << "\n";
    }
    out << "  " << Padded("size", 11) << Padded("block", 7) << Padded("attributes", 16)
        << Padded("write time (UTC)", 26) << Padded("crc", 10) << "name\n";
    for (const EntryInfo &entry : archive.entries) {
        // A missing block, time or checksum shows as a dash, so that it differs from a real zero.
        // The name comes last, where its length cannot disturb other columns, and goes through
        // EscapeControls because it is taken from the archive.
        out << "  " << Padded(entry.isFolder ? "<folder>" : std::to_string(entry.size), 11)
            << Padded(entry.block < 0 ? "-" : std::to_string(entry.block), 7)
            << Padded(AttributeLetters(entry), 16)
            << Padded(entry.hasWriteTime ? FormatFileTime(entry.writeTime) : "-", 26)
            << Padded(entry.hasCrc ? Hex32(entry.crc) : "-", 10) << EscapeControls(entry.name)
            << "\n";
    }
}

// Also called for an archive that was not found: the object then has found set to false and empty
// lists, so a consumer can rely on the same keys.
void PrintArchiveJson(const ArchiveInfo &archive, std::ostream &out) {
    out << "{\"found\": " << (archive.found ? "true" : "false")
        << ", \"offset\": " << archive.offset << ", \"length\": " << archive.length
        << ", \"header\": " << JsonString(archive.header) << ", \"blocks\": [";
    for (size_t i = 0; i < archive.blocks.size(); ++i) {
        const BlockInfo &block = archive.blocks[i];
        // The separator goes before each item except the first, which avoids the trailing comma
        // JSON forbids.
        out << (i ? ", " : "") << "{\"coders\": " << JsonString(block.coders)
            << ", \"packedSize\": " << block.packedSize
            << ", \"unpackedSize\": " << block.unpackedSize
            << ", \"decodeMemory\": " << block.decodeMemory << ", \"entries\": " << block.entries
            << "}";
    }
    out << "], \"entries\": [";
    for (size_t i = 0; i < archive.entries.size(); ++i) {
        const EntryInfo &entry = archive.entries[i];
        out << (i ? ",\n    " : "\n    ") << "{\"name\": " << JsonString(entry.name)
            << ", \"folder\": " << (entry.isFolder ? "true" : "false")
            << ", \"size\": " << entry.size << ", \"block\": ";
        if (entry.block < 0) {
            out << "null";
        } else {
            out << entry.block;
        }
        out << ", \"attributes\": ";
        if (entry.hasAttributes) {
            out << entry.attributes;
        } else {
            out << "null";
        }
        // The time appears twice: as readable text and as the raw file time, which spares a
        // consumer from parsing the text.
        out << ", \"writeTime\": "
            << (entry.hasWriteTime ? JsonString(FormatFileTime(entry.writeTime)) : "null")
            << ", \"writeTimeRaw\": ";
        if (entry.hasWriteTime) {
            out << entry.writeTime;
        } else {
            out << "null";
        }
        out << ", \"crc\": " << (entry.hasCrc ? JsonString(Hex32(entry.crc)) : "null") << "}";
    }
    out << "]}";
}

}  // namespace

// File times count 100-nanosecond ticks from 1601, so whole seconds are shifted to the 1970 epoch.
// 116444736000000000 gives 11644473600 seconds, thus 0 after the shift, and
// "1970-01-01T00:00:00Z"; 5000000 ticks more give "1970-01-01T00:00:00.5000000Z".
std::string FormatFileTime(uint64_t fileTime) {
    constexpr uint64_t kTicksPerSecond = 10000000;
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    const int64_t seconds =
        static_cast<int64_t>(fileTime / kTicksPerSecond) - kSecondsFrom1601To1970;
    // Taken from the unshifted value, so the fraction counts forward from the whole second for
    // times before 1970 too.
    const uint64_t fraction = fileTime % kTicksPerSecond;
    std::tm parts;
    // A time that cannot be split into date parts is returned as its raw number, without the
    // closing Z.
    if (!SplitUtcTime(seconds, &parts)) {
        return std::to_string(fileTime);
    }
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    std::string result = text;
    if (fraction != 0) {
        // The buffer is used again here, which is possible because result already holds its own
        // copy of the date. Seven digits match the tick length, leading zeros included.
        std::snprintf(text, sizeof text, ".%07llu", static_cast<unsigned long long>(fraction));
        result += text;
    }
    return result + "Z";
}

void PrintInspection(const PackageInfo &info, std::ostream &out) {
    out << "file size        " << info.fileSize << "\n";
    if (!info.imageValid) {
        out << "imageEnd         (executable headers rejected)\n";
    } else {
        out << "imageEnd         " << info.imageEnd << "\n";
    }
    // Without a package header the offsets and lengths still have their default zeros, so the
    // whole section is left out.
    if (info.headerRead) {
        out << "magic            \"" << static_cast<char>(info.magic[0])
            << static_cast<char>(info.magic[1]) << "\"\n";
        // This is the length the package header states; the runtime line below shows the length
        // worked out from that archive's own header.
        out << "payload          offset " << info.payload.offset << ", length "
            << info.payloadLength << "\n";
        if (info.runtime.found) {
            out << "runtime          offset " << info.runtime.offset << ", length "
                << info.runtime.length << "\n";
        } else {
            out << "runtime          not found\n";
        }
        out << "packageEnd       " << info.packageEnd << "\n";
        out << "padding          " << info.paddingBytes << " bytes\n";
        if (info.pe.securityOffset != 0) {
            out << "signature block  offset " << info.pe.securityOffset << ", "
                << info.pe.securitySize << " bytes\n";
        } else {
            out << "signature block  none\n";
        }
        if (info.payload.found) {
            PrintArchive("payload", info.payload, out);
        }
        if (info.runtime.found) {
            PrintArchive("runtime", info.runtime, out);
        }
        PrintMemoryNeed(info, out);
    }
    for (const std::string &warning : info.warnings) {
        out << "warning: " << warning << "\n";
    }
    // Problems may quote names from the archives, so they are escaped before they reach the
    // output.
    if (!info.problems.empty()) {
        out << "\nproblems (run verify for the full check):\n";
        for (const std::string &problem : info.problems) {
            out << "  " << EscapeControls(problem) << "\n";
        }
    }
}

// Writes one object whose keys do not depend on how far reading got. Offsets and lengths that were
// never read appear as 0, while imageEnd, magic and signatureBlock become null. Problems are
// listed, warnings are not.
void PrintInspectionJson(const PackageInfo &info, std::ostream &out) {
    out << "{\"fileSize\": " << info.fileSize << ",\n \"imageEnd\": ";
    if (info.imageValid) {
        out << info.imageEnd;
    } else {
        out << "null";
    }
    // The two magic bytes have no closing NUL, so the string is built with an explicit length.
    out << ",\n \"magic\": "
        << (info.headerRead ? JsonString(std::string(reinterpret_cast<const char *>(info.magic), 2))
                            : "null")
        << ",\n \"payloadOffset\": " << info.payload.offset
        << ",\n \"payloadLength\": " << info.payloadLength
        << ",\n \"runtimeOffset\": " << info.runtime.offset
        << ",\n \"runtimeLength\": " << info.runtime.length
        << ",\n \"packageEnd\": " << info.packageEnd << ",\n \"padding\": " << info.paddingBytes
        << ",\n \"signatureBlock\": ";
    if (info.pe.securityOffset != 0) {
        out << "{\"offset\": " << info.pe.securityOffset << ", \"size\": " << info.pe.securitySize
            << "}";
    } else {
        out << "null";
    }
    out << ",\n \"payload\": ";
    PrintArchiveJson(info.payload, out);
    out << ",\n \"runtime\": ";
    PrintArchiveJson(info.runtime, out);
    out << ",\n \"problems\": [";
    for (size_t i = 0; i < info.problems.size(); ++i) {
        out << (i ? ", " : "") << JsonString(info.problems[i]);
    }
    out << "]}\n";
}

// Prints a line per archive found, then the memory figures, the warnings and the verdict. Problems
// alone decide the verdict; warnings are shown even when it is OK.
void PrintVerification(const PackageInfo &info, std::ostream &out) {
    for (const auto &[label, archive] :
         {std::pair<const char *, const ArchiveInfo *>{"payload", &info.payload},
          std::pair<const char *, const ArchiveInfo *>{"runtime", &info.runtime}}) {
        if (!archive->found) {
            continue;
        }
        size_t checked = 0;
        for (const EntryInfo &entry : archive->entries) {
            // Counts results of 0 (SZ_OK). Entries that were skipped keep -1 and are left out, so
            // this number can be lower than the number of entries.
            checked += entry.extractResult == 0 ? 1 : 0;
        }
        out << label << ": " << archive->entries.size() << " entries in " << archive->blocks.size()
            << " blocks, " << checked << " extracted with their CRCs checked\n";
    }
    const char *label = nullptr;
    size_t index = 0;
    // The figure given here is without the look-ahead buffer, which is named separately; the
    // memory line that follows includes it.
    if (const BlockInfo *largest = LargestBlock(info, &label, &index)) {
        out << "largest block: " << label << " block " << index << ", " << largest->unpackedSize
            << " bytes unpacked; decoding it takes " << largest->decodeMemory
            << " bytes, plus the " << kLookAheadBytes << "-byte look-ahead buffer\n";
    }
    PrintMemoryNeed(info, out);
    for (const std::string &warning : info.warnings) {
        out << "warning: " << warning << "\n";
    }
    if (info.problems.empty()) {
        out << "verify: OK\n";
        return;
    }
    for (const std::string &problem : info.problems) {
        out << "problem: " << EscapeControls(problem) << "\n";
    }
    out << "verify: " << info.problems.size()
        << (info.problems.size() == 1 ? " problem" : " problems") << "\n";
}

}  // namespace qkpack
