#include "fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "7zCrc.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

// A header may declare gigabytes that the reader then asks for at once; the
// harnesses look for memory errors, not for what a large machine holds, so
// such a request fails as it would in a 32-bit process.
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=256:detect_leaks=1";
}

void FuzzCheckFailed(const char *file, int line, const char *condition) {
    fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    abort();
}

std::string StoreAsFile(const uint8_t *data, size_t size) {
    static int descriptor = -1;
    if (descriptor < 0) {
        descriptor = memfd_create("fuzz-input", 0);
        if (descriptor < 0) {
            perror("memfd_create");
            abort();
        }
    }
    if (ftruncate(descriptor, 0) != 0 ||
        (size > 0 && pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size))) {
        perror("fuzz input");
        abort();
    }
    return "/proc/self/fd/" + std::to_string(descriptor);
}

void EnsureSdkCrcTable() {
    static bool built = false;
    if (!built) {
        CrcGenerateTable();
        built = true;
    }
}

namespace {

const uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t kStartHeaderBytes = 32;

uint64_t Load64(const uint8_t *p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | p[i];
    }
    return value;
}

void Store32(uint8_t *p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

void RepairSevenZipCrcs(uint8_t *data, size_t size) {
    EnsureSdkCrcTable();
    for (size_t at = 0; size >= kStartHeaderBytes && at <= size - kStartHeaderBytes; ++at) {
        if (memcmp(data + at, kSignature, sizeof kSignature) != 0) {
            continue;
        }
        uint8_t *header = data + at;
        const uint64_t nextOffset = Load64(header + 12);
        const uint64_t nextSize = Load64(header + 20);
        const uint64_t room = size - at - kStartHeaderBytes;
        if (nextOffset <= room && nextSize <= room - nextOffset) {
            const uint8_t *next = header + kStartHeaderBytes + nextOffset;
            Store32(header + 28, CrcCalc(next, static_cast<size_t>(nextSize)));
        }
        Store32(header + 8, CrcCalc(header + 12, 20));
    }
}

size_t MutateKeepingSevenZipCrcs(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    size_t newSize = LLVMFuzzerMutate(data, size, maxSize);
    // FUZZ_PLAIN_MUTATION=1 measures what the repair is worth.
    static const bool repair = getenv("FUZZ_PLAIN_MUTATION") == nullptr;
    // Now and then leave the CRCs broken, so that the checks themselves stay
    // under test.
    if (repair && seed % 16 != 0) {
        RepairSevenZipCrcs(data, newSize);
    }
    return newSize;
}
