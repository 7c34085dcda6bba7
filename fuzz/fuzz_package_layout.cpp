// The package layout as the start-up program reads it: the image headers,
// the package header behind the image and the search for the runtime
// archive, compared with a plain model of the layout.
#include <string.h>
#include <windows.h>

#include "7zCrc.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file.h"
#include "launcher/package_header.h"
#include "base/launcher_state.h"
#include "format/package_layout.h"

namespace {

uint64_t Load64(const uint8_t *p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | p[i];
    }
    return value;
}

uint32_t Load32(const uint8_t *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool IsStartHeader(const uint8_t *p) {
    static const uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    return memcmp(p, kSignature, 6) == 0 && CrcCalc(p + 12, 20) == Load32(p + 8);
}

// The first start header at or after `start`. A start header that ends the
// file has no next header behind it and is left out, as the search does.
bool ModelSearch(const uint8_t *data, size_t size, uint64_t start, uint64_t *position) {
    for (uint64_t at = start; size > kSignatureHeaderBytes && at < size - kSignatureHeaderBytes;
         ++at) {
        if (IsStartHeader(data + at)) {
            *position = at;
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    return MutateKeepingSevenZipCrcs(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    EnsureSdkCrcTable();
    uint8_t head[kImageHeadBytes] = {};
    memcpy(head, data, size < sizeof head ? size : sizeof head);
    uint32_t imageEnd = 0;
    const bool imageValid = ComputeImageEnd(head, &imageEnd);

    SetMemoryFile(data, size);
    memset(&launcherState, 0, sizeof launcherState);
    wcscpy(launcherState.modulePath, L"Z:\\package.exe");
    // The program reads the header through the package handle it holds.
    launcherState.packageFile = CreateFileW(launcherState.modulePath, GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
    const bool headerRead = ReadPackageHeader();
    CloseHandle(launcherState.packageFile);
    FUZZ_CHECK(OpenMemoryFileHandles() == 0);

    // The header's 18 bytes lie behind the image, inside the file, at an
    // offset the program can seek to.
    const uint64_t fieldsEnd = uint64_t{imageEnd} + kPackageHeaderBytes;
    const bool modelRead = imageValid && fieldsEnd <= size && uint64_t{imageEnd} + 2 <= 0x7FFFFFFF;
    FUZZ_CHECK(headerRead == modelRead);
    if (!headerRead) {
        return 0;
    }
    FUZZ_CHECK(launcherState.imageEnd == imageEnd);
    FUZZ_CHECK(launcherState.payloadLength == Load64(data + imageEnd + 2));
    FUZZ_CHECK(launcherState.packageEnd == Load64(data + imageEnd + 10));

    CSzFile file;
    File_Construct(&file);
    if (InFile_Open(&file, StoreAsFile(data, size).c_str()) != 0) {
        return 0;
    }
    uint64_t found = 0;
    const bool searched = FindRuntimeArchive(&file, &found);
    File_Close(&file);
    // The search starts behind the payload; a payload length that runs past
    // the file leaves nothing to find.
    uint64_t expected = 0;
    const uint64_t payloadLength = launcherState.payloadLength;
    const bool startInFile = fieldsEnd <= size && payloadLength <= size - fieldsEnd;
    const bool modelFound =
        startInFile && ModelSearch(data, size, fieldsEnd + payloadLength, &expected);
    FUZZ_CHECK(searched == modelFound);
    if (searched) {
        FUZZ_CHECK(found == expected);
    }
    return 0;
}
