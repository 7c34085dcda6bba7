// What the harnesses share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// Stops a harness with a message when a property of the code under test
// does not hold; libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition)                                \
    do {                                                     \
        if (!(condition)) {                                  \
            FuzzCheckFailed(__FILE__, __LINE__, #condition); \
        }                                                    \
    } while (0)

[[noreturn]] void FuzzCheckFailed(const char *file, int line, const char *condition);

// The input as a file that the SDK's POSIX file layer and std::ifstream can
// open by name: one memory-backed descriptor per process, refilled for each
// input. Returns its name.
std::string StoreAsFile(const uint8_t *data, size_t size);

// Builds the SDK's CRC table once.
void EnsureSdkCrcTable();

// Recomputes, for every 7z signature header in the buffer, the CRC of the
// next header (when it lies inside the buffer) and then the start-header
// CRC, so that a mutated archive gets past both checks and the mutation
// reaches the header parser and the decoders.
void RepairSevenZipCrcs(uint8_t *data, size_t size);

// libFuzzer's own mutation followed by RepairSevenZipCrcs.
size_t MutateKeepingSevenZipCrcs(uint8_t *data, size_t size, size_t maxSize, unsigned int seed);
