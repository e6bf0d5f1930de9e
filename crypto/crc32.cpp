// Slicing by sixteen: sixteen 256-entry tables let the loop fold sixteen
// input bytes per step instead of one; the result is the same as the
// byte-wise table walk crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8).
//
// On processors with carry-less multiplication whole 16-byte blocks fold
// instead, 64 bytes a step for long inputs: four 128-bit lanes are each multiplied forward by x^512 mod P
// and added to the next 64 bytes, then the lanes are folded into one, and
// Barrett reduction takes the 128-bit remainder down to the 32-bit CRC. The
// constants are powers of x modulo the (bit-reflected) polynomial.

#include "crypto/crc32.h"

#include <array>
#include <atomic>
#include <cstring>
#include <immintrin.h>

namespace kavtec::crypto {
namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr CrcTables makeTables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (int s = 1; s < 16; ++s)
        for (uint32_t i = 0; i < 256; ++i) t[s][i] = t[0][t[s - 1][i] & 0xFF] ^ (t[s - 1][i] >> 8);
    return t;
}
constexpr CrcTables kTables = makeTables();

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)),
                         next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// The CRC of n bytes (at least 16, a multiple of 16) from crc.
__attribute__((target("pclmul,sse4.1"))) uint32_t foldCrc(const uint8_t *p, std::size_t n, uint32_t crc) {
    const __m128i k512 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4); // x^(512+32), x^(512-32) mod P, reflected
    const __m128i k128 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0); // x^(128+32), x^(128-32)
    const __m128i k64 = _mm_set_epi64x(0, 0x163cd6124);              // x^64
    const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641); // floor(x^64 / P), P
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);

    __m128i a = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    p += 16;
    n -= 16;
    if (n >= 48) {
        __m128i b = load(p), c = load(p + 16), d = load(p + 32);
        p += 48;
        n -= 48;
        while (n >= 64) {
            a = fold(a, k512, load(p));
            b = fold(b, k512, load(p + 16));
            c = fold(c, k512, load(p + 32));
            d = fold(d, k512, load(p + 48));
            p += 64;
            n -= 64;
        }
        a = fold(a, k128, b);
        a = fold(a, k128, c);
        a = fold(a, k128, d);
    }
    for (; n >= 16; p += 16, n -= 16) a = fold(a, k128, load(p));

    // 128 bits to 64, then to 32 with 32 zero bits appended.
    a = _mm_xor_si128(_mm_srli_si128(a, 8), _mm_clmulepi64_si128(a, k128, 0x10));
    a = _mm_xor_si128(_mm_srli_si128(a, 4), _mm_clmulepi64_si128(_mm_and_si128(a, low32), k64, 0x00));
    // Barrett reduction.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(a, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(a, t), 1));
}

// Asked once; a plain flag rather than a guarded static, which would tie
// the library to the C++ runtime. Threads racing on the first call store
// the same answer.
std::atomic<int> foldSupport{0}; // 0 not asked yet, 1 no, 2 yes

bool canFold() {
    int known = foldSupport.load(std::memory_order_relaxed);
    if (known == 0) {
        known = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") ? 2 : 1;
        foldSupport.store(known, std::memory_order_relaxed);
    }
    return known == 2;
}

}  // namespace

uint32_t kerberosCrc32(std::span<const uint8_t> data, uint32_t crc) {
    const uint8_t *p = data.data();
    std::size_t n = data.size();
    if (n >= 16 && canFold()) {
        const std::size_t whole = n & ~std::size_t{15};
        crc = foldCrc(p, whole, crc);
        p += whole;
        n -= whole;
    }
    while (n >= 16) {
        uint32_t w0, w1, w2, w3;
        std::memcpy(&w0, p, 4);  // little-endian target
        std::memcpy(&w1, p + 4, 4);
        std::memcpy(&w2, p + 8, 4);
        std::memcpy(&w3, p + 12, 4);
        w0 ^= crc;
        crc = kTables[15][(w0) & 0xFF] ^
              kTables[14][(w0 >> 8) & 0xFF] ^
              kTables[13][(w0 >> 16) & 0xFF] ^
              kTables[12][w0 >> 24] ^
              kTables[11][(w1) & 0xFF] ^
              kTables[10][(w1 >> 8) & 0xFF] ^
              kTables[9][(w1 >> 16) & 0xFF] ^
              kTables[8][w1 >> 24] ^
              kTables[7][(w2) & 0xFF] ^
              kTables[6][(w2 >> 8) & 0xFF] ^
              kTables[5][(w2 >> 16) & 0xFF] ^
              kTables[4][w2 >> 24] ^
              kTables[3][(w3) & 0xFF] ^
              kTables[2][(w3 >> 8) & 0xFF] ^
              kTables[1][(w3 >> 16) & 0xFF] ^
              kTables[0][w3 >> 24];
        p += 16;
        n -= 16;
    }
    while (n-- != 0) crc = kTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace kavtec::crypto
