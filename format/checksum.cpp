#include "format/checksum.h"

#include "7zCrc.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>

namespace {

// Folding by carry-less multiplication in the bit-reflected domain, after
// Gopal, Ozturk et al., "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ Instruction" (Intel, 2009); the constants are x^n mod P(x) of
// that paper for P = 0x104C11DB7, reflected: fold by 512 bits (k1, k2), by
// 128 bits (k3, k4), 64 to 32 bits (k5), and Barrett's P and mu. They lie
// in the code section, read through a pointer the compiler cannot see
// through (else it copies them to the data section): the start-up program's
// data section has no room.
struct alignas(16) FoldConstants {
    unsigned long long fold512[2];
    unsigned long long fold128[2];
    unsigned long long fold64[2];
    unsigned long long barrett[2];
    unsigned int low32[4];
};
__attribute__((section(".text$checksum"))) const FoldConstants kFold = {
    {0x0154442bd4ULL, 0x01c6e41596ULL},
    {0x01751997d0ULL, 0x00ccaa009eULL},
    {0x0163cd6124ULL, 0},
    {0x01db710641ULL, 0x01f7011641ULL},
    {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0},
};

__attribute__((target("sse2"))) inline __m128i Load(const void *p) {
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

// a.low * k.low + a.high * k.high, the next 128 bits xored in.
__attribute__((target("sse2,pclmul"))) inline __m128i Fold(__m128i a, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)), next);
}

// `size` is a multiple of 64.
__attribute__((target("sse2,pclmul"))) UInt32 FoldRun(UInt32 crc, const Byte *p, size_t size) {
    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load(p + 16);
    __m128i x3 = Load(p + 32);
    __m128i x4 = Load(p + 48);
    const FoldConstants *k = &kFold;
    __asm__("" : "+r"(k));
    const __m128i k512 = Load(k->fold512);
    for (p += 64, size -= 64; size != 0; p += 64, size -= 64) {
        x1 = Fold(x1, k512, Load(p));
        x2 = Fold(x2, k512, Load(p + 16));
        x3 = Fold(x3, k512, Load(p + 32));
        x4 = Fold(x4, k512, Load(p + 48));
    }
    const __m128i k128 = Load(k->fold128);
    x1 = Fold(x1, k128, x2);
    x1 = Fold(x1, k128, x3);
    x1 = Fold(x1, k128, x4);
    // 128 bits to 64, then to 32 bits with Barrett's reduction.
    const __m128i low32 = Load(k->low32);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k128, 0x10));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), Load(k->fold64), 0x00),
                       _mm_srli_si128(x1, 4));
    const __m128i barrett = Load(k->barrett);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<UInt32>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(x1, t), 4)));
}

// 0: not asked yet, 1: tables only, 2: folding. Two threads that ask at
// once store the same answer.
int folding;

bool CanFold() {
    int answer = __atomic_load_n(&folding, __ATOMIC_RELAXED);
    if (answer == 0) {
        unsigned a, b, c, d;
        // Every processor the program runs on answers leaf 1.
        __cpuid(1, a, b, c, d);
        answer = (d & bit_SSE2) && (c & bit_PCLMUL) ? 2 : 1;
        __atomic_store_n(&folding, answer, __ATOMIC_RELAXED);
    }
    return answer == 2;
}

}  // namespace

UInt32 UpdateChecksum(UInt32 crc, const void *data, size_t size) {
    const Byte *p = static_cast<const Byte *>(data);
    if (size >= 64 && CanFold()) {
        const size_t run = size & ~static_cast<size_t>(63);
        crc = FoldRun(crc, p, run);
        p += run;
        size -= run;
    }
    return CrcUpdate(crc, p, size);
}

#else

UInt32 UpdateChecksum(UInt32 crc, const void *data, size_t size) {
    return CrcUpdate(crc, data, size);
}

#endif
