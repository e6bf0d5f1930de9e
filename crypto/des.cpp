// DES after FIPS 46, table driven.
//
// The round function is eight lookups into tables that combine each S-box
// with the permutation P ("SP" tables). Both halves of the block are kept
// rotated left by one bit, so that the 6-bit groups of the expansion E line
// up on byte boundaries of either the half itself or the half rotated by
// four more bits; a round key is stored as two words laid out the same way.
// The initial and final permutations are done with five delta swaps each.
// Every table is computed at compile time from the tables of the standard.

#include "crypto/des.h"

#include <kavtec/kvcrypto.h>
#include <kavtec/kvkrb5_status.h>

#include <array>
#include <bit>
#include <cstring>

namespace kavtec::crypto {
namespace {

// Tables of the standard; bit 1 is the most significant bit.
constexpr uint8_t kPermutationP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                       2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPermutedChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                          23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                          41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                          44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8, 57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kSBoxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Every row of an S-box is a permutation of 0..15: catches a mistyped entry.
constexpr bool sBoxRowsArePermutations() {
    for (const auto &box : kSBoxes)
        for (const auto &row : box) {
            unsigned seen = 0;
            for (uint8_t v : row) seen |= 1u << v;
            if (seen != 0xFFFF) return false;
        }
    return true;
}
static_assert(sBoxRowsArePermutations());

// Position (0 = least significant) in a 32-bit word of standard bit b (1..32).
constexpr int wordBit(int b) { return 32 - b; }

// The SP tables: SP[g][v] is P applied to the output of S-box g+1 for the
// 6-bit input v (first bit of the group most significant), rotated left by
// one bit to match the rotated halves.
using SpTables = std::array<std::array<uint32_t, 64>, 8>;
constexpr SpTables makeSpTables() {
    SpTables sp{};
    for (int g = 0; g < 8; ++g)
        for (int v = 0; v < 64; ++v) {
            const int row = ((v >> 4) & 2) | (v & 1);
            const int column = (v >> 1) & 15;
            const int s = kSBoxes[g][row][column];
            uint32_t beforeP = 0;
            for (int i = 0; i < 4; ++i)
                if (s & (8 >> i)) beforeP |= 1u << wordBit(4 * g + 1 + i);
            uint32_t afterP = 0;
            for (int i = 0; i < 32; ++i)
                if (beforeP & (1u << wordBit(kPermutationP[i]))) afterP |= 1u << wordBit(i + 1);
            sp[g][v] = std::rotl(afterP, 1);
        }
    return sp;
}
constexpr SpTables kSp = makeSpTables();

// A round key as two words: "even" holds groups 1, 3, 5, 7 of the 48-bit key
// (numbered from 1) at bits 0, 24, 16, 8; "odd" holds groups 2, 4, 6, 8 at bits
// 24, 16, 8, 0. They match the right half rotated left by 5 and by 1 bits.
constexpr int groupShiftEven[4] = {0, 24, 16, 8};
constexpr int groupShiftOdd[4] = {24, 16, 8, 0};

// Bit position inside the 64-bit pair (even word high, odd word low) that
// carries bit j (1..48) of the round key.
constexpr int roundKeyBit(int j) {
    const int group = (j - 1) / 6;
    const int within = 5 - (j - 1) % 6;  // first bit of a group is its top bit
    if (group % 2 == 0) return 32 + groupShiftEven[group / 2] + within;
    return groupShiftOdd[group / 2] + within;
}

// The 56-bit register CD after permuted choice 1: C in bits 55..28, D in 27..0;
// bit i (1..56) of the choice sits at position 56 - i.
using Pc1Tables = std::array<std::array<uint64_t, 256>, 8>;
constexpr Pc1Tables makePc1Tables() {
    Pc1Tables t{};
    for (int byte = 0; byte < 8; ++byte)
        for (int v = 0; v < 256; ++v) {
            uint64_t cd = 0;
            for (int i = 0; i < 56; ++i) {
                const int keyBit = kPermutedChoice1[i] - 1;  // 0..63, 0 = first bit
                if (keyBit / 8 == byte && (v & (0x80 >> (keyBit % 8)))) cd |= uint64_t{1} << (55 - i);
            }
            t[byte][v] = cd;
        }
    return t;
}
constexpr Pc1Tables kPc1 = makePc1Tables();

// Permuted choice 2 by 7-bit slices of CD: slice s covers CD bits 55-7s .. 49-7s.
using Pc2Tables = std::array<std::array<uint64_t, 128>, 8>;
constexpr Pc2Tables makePc2Tables() {
    Pc2Tables t{};
    for (int slice = 0; slice < 8; ++slice)
        for (int v = 0; v < 128; ++v) {
            uint64_t key = 0;
            for (int j = 0; j < 48; ++j) {
                const int cdIndex = kPermutedChoice2[j] - 1;  // 0..55, 0 = first bit of C
                if (cdIndex / 7 == slice && (v & (0x40 >> (cdIndex % 7))))
                    key |= uint64_t{1} << roundKeyBit(j + 1);
            }
            t[slice][v] = key;
        }
    return t;
}
constexpr Pc2Tables kPc2 = makePc2Tables();

// A delta swap: exchanges the bits of b selected by mask with the bits of a
// selected by mask << shift.
constexpr void deltaSwap(uint32_t &a, uint32_t &b, int shift, uint32_t mask) {
    const uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

constexpr void initialPermutation(uint32_t &left, uint32_t &right) {
    deltaSwap(left, right, 4, 0x0f0f0f0f);
    deltaSwap(left, right, 16, 0x0000ffff);
    deltaSwap(right, left, 2, 0x33333333);
    deltaSwap(right, left, 8, 0x00ff00ff);
    deltaSwap(left, right, 1, 0x55555555);
}

constexpr void finalPermutation(uint32_t &left, uint32_t &right) {
    deltaSwap(left, right, 1, 0x55555555);
    deltaSwap(right, left, 8, 0x00ff00ff);
    deltaSwap(right, left, 2, 0x33333333);
    deltaSwap(left, right, 16, 0x0000ffff);
    deltaSwap(left, right, 4, 0x0f0f0f0f);
}

constexpr uint64_t referenceInitialPermutation(uint64_t x) {
    uint64_t out = 0;
    for (int i = 0; i < 64; ++i)
        if (x & (uint64_t{1} << (64 - kInitialPermutation[i]))) out |= uint64_t{1} << (63 - i);
    return out;
}

// The swaps are linear, so agreeing on every single-bit input proves them equal
// to the permutation of the standard.
constexpr bool swapsMatchTheStandard() {
    for (int bit = 0; bit < 64; ++bit) {
        const uint64_t x = uint64_t{1} << bit;
        uint32_t l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
        initialPermutation(l, r);
        if (((uint64_t{l} << 32) | r) != referenceInitialPermutation(x)) return false;
        finalPermutation(l, r);
        if (((uint64_t{l} << 32) | r) != x) return false;
    }
    return true;
}
static_assert(swapsMatchTheStandard());

inline uint32_t load32be(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline void store32be(uint8_t *p, uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline uint32_t feistel(uint32_t right, const uint32_t *k) {
    const uint32_t u = std::rotl(right, 4) ^ k[0];
    const uint32_t t = right ^ k[1];
    return kSp[0][u & 63] ^ kSp[6][(u >> 8) & 63] ^ kSp[4][(u >> 16) & 63] ^ kSp[2][(u >> 24) & 63] ^
           kSp[7][t & 63] ^ kSp[5][(t >> 8) & 63] ^ kSp[3][(t >> 16) & 63] ^ kSp[1][(t >> 24) & 63];
}

// Sixteen rounds on the permuted halves (already rotated). Decryption walks
// the round keys backwards.
template <bool Decrypt>
inline void rounds(const uint32_t *keys, uint32_t &left, uint32_t &right) {
    uint32_t l = std::rotl(left, 1), r = std::rotl(right, 1);
    for (int i = 0; i < 16; i += 2) {
        const int a = Decrypt ? 30 - 2 * i : 2 * i;
        const int b = Decrypt ? 28 - 2 * i : 2 * i + 2;
        l ^= feistel(r, keys + a);
        r ^= feistel(l, keys + b);
    }
    // The last round does not swap: the output is R16 followed by L16.
    left = std::rotr(r, 1);
    right = std::rotr(l, 1);
}

template <bool Decrypt>
inline void cryptWords(const kvDesKeySchedule &schedule, uint32_t &left, uint32_t &right) {
    initialPermutation(left, right);
    rounds<Decrypt>(schedule.round_keys, left, right);
    finalPermutation(left, right);
}

// Two independent blocks at once: the rounds of one fill the load latency of
// the other. Used where blocks do not chain (CBC decryption, ECB).
template <bool Decrypt>
inline void cryptWordsTwice(const kvDesKeySchedule &schedule, uint32_t &l1, uint32_t &r1, uint32_t &l2,
                            uint32_t &r2) {
    initialPermutation(l1, r1);
    initialPermutation(l2, r2);
    const uint32_t *keys = schedule.round_keys;
    uint32_t a1 = std::rotl(l1, 1), b1 = std::rotl(r1, 1), a2 = std::rotl(l2, 1), b2 = std::rotl(r2, 1);
    for (int i = 0; i < 16; i += 2) {
        const int ka = Decrypt ? 30 - 2 * i : 2 * i;
        const int kb = Decrypt ? 28 - 2 * i : 2 * i + 2;
        a1 ^= feistel(b1, keys + ka);
        a2 ^= feistel(b2, keys + ka);
        b1 ^= feistel(a1, keys + kb);
        b2 ^= feistel(a2, keys + kb);
    }
    l1 = std::rotr(b1, 1);
    r1 = std::rotr(a1, 1);
    l2 = std::rotr(b2, 1);
    r2 = std::rotr(a2, 1);
    finalPermutation(l1, r1);
    finalPermutation(l2, r2);
}

template <bool Decrypt>
inline void cryptBlock(const kvDesKeySchedule &schedule, const uint8_t *in, uint8_t *out) {
    uint32_t l = load32be(in), r = load32be(in + 4);
    cryptWords<Decrypt>(schedule, l, r);
    store32be(out, l);
    store32be(out + 4, r);
}

constexpr uint8_t kWeakKeys[16][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E}, {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE}, {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1}, {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1}, {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE}, {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E}, {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE}, {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1}};

}  // namespace

void desKeySchedule(ConstDesBlock key, kvDesKeySchedule &schedule) {
    uint64_t cd = 0;
    for (int i = 0; i < 8; ++i) cd |= kPc1[i][key[i]];
    uint32_t c = static_cast<uint32_t>(cd >> 28), d = static_cast<uint32_t>(cd & 0x0FFFFFFF);
    for (int round = 0; round < 16; ++round) {
        const int s = kShifts[round];
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
        uint64_t k = 0;
        for (int slice = 0; slice < 4; ++slice) {
            k |= kPc2[slice][(c >> (21 - 7 * slice)) & 0x7F];
            k |= kPc2[4 + slice][(d >> (21 - 7 * slice)) & 0x7F];
        }
        schedule.round_keys[2 * round] = static_cast<uint32_t>(k >> 32);
        schedule.round_keys[2 * round + 1] = static_cast<uint32_t>(k);
    }
}

void desEncryptBlock(const kvDesKeySchedule &schedule, const uint8_t *in, uint8_t *out) {
    cryptBlock<false>(schedule, in, out);
}

void desDecryptBlock(const kvDesKeySchedule &schedule, const uint8_t *in, uint8_t *out) {
    cryptBlock<true>(schedule, in, out);
}

void desCbcEncrypt(const kvDesKeySchedule &schedule, std::size_t length, const uint8_t *in, uint8_t chain[8],
                   uint8_t *out) {
    uint32_t l = load32be(chain), r = load32be(chain + 4);
    for (std::size_t off = 0; off + 8 <= length; off += 8) {
        l ^= load32be(in + off);
        r ^= load32be(in + off + 4);
        cryptWords<false>(schedule, l, r);
        store32be(out + off, l);
        store32be(out + off + 4, r);
    }
    store32be(chain, l);
    store32be(chain + 4, r);
}

void desCbcDecrypt(const kvDesKeySchedule &schedule, std::size_t length, const uint8_t *in, uint8_t chain[8],
                   uint8_t *out) {
    uint32_t cl = load32be(chain), cr = load32be(chain + 4);
    std::size_t off = 0;
    // Decryption does not chain through the cipher, so blocks go in pairs.
    for (; off + 16 <= length; off += 16) {
        const uint32_t il1 = load32be(in + off), ir1 = load32be(in + off + 4);
        const uint32_t il2 = load32be(in + off + 8), ir2 = load32be(in + off + 12);
        uint32_t l1 = il1, r1 = ir1, l2 = il2, r2 = ir2;
        cryptWordsTwice<true>(schedule, l1, r1, l2, r2);
        store32be(out + off, l1 ^ cl);
        store32be(out + off + 4, r1 ^ cr);
        store32be(out + off + 8, l2 ^ il1);
        store32be(out + off + 12, r2 ^ ir1);
        cl = il2;
        cr = ir2;
    }
    if (off + 8 <= length) {
        const uint32_t il = load32be(in + off), ir = load32be(in + off + 4);
        uint32_t l = il, r = ir;
        cryptWords<true>(schedule, l, r);
        store32be(out + off, l ^ cl);
        store32be(out + off + 4, r ^ cr);
        cl = il;
        cr = ir;
    }
    store32be(chain, cl);
    store32be(chain + 4, cr);
}

template <bool Decrypt>
void ecb(const kvDesKeySchedule &schedule, std::size_t length, const uint8_t *in, uint8_t *out) {
    std::size_t off = 0;
    for (; off + 16 <= length; off += 16) {
        uint32_t l1 = load32be(in + off), r1 = load32be(in + off + 4);
        uint32_t l2 = load32be(in + off + 8), r2 = load32be(in + off + 12);
        cryptWordsTwice<Decrypt>(schedule, l1, r1, l2, r2);
        store32be(out + off, l1);
        store32be(out + off + 4, r1);
        store32be(out + off + 8, l2);
        store32be(out + off + 12, r2);
    }
    if (off + 8 <= length) cryptBlock<Decrypt>(schedule, in + off, out + off);
}

void desEcbEncrypt(const kvDesKeySchedule &schedule, std::size_t length, const uint8_t *in, uint8_t *out) {
    ecb<false>(schedule, length, in, out);
}

void desEcbDecrypt(const kvDesKeySchedule &schedule, std::size_t length, const uint8_t *in, uint8_t *out) {
    ecb<true>(schedule, length, in, out);
}

uint8_t oddParity(uint8_t byte) {
    const uint8_t high = byte & 0xFE;
    return high | ((std::popcount(static_cast<unsigned>(high)) & 1) ? 0 : 1);
}

void desFixParity(DesBlock key) {
    for (auto &b : key) b = oddParity(b);
}

bool desIsWeakKey(ConstDesBlock key) {
    for (const auto &weak : kWeakKeys)
        if (std::memcmp(weak, key.data(), 8) == 0) return true;
    return false;
}

void desCorrectWeakKey(DesBlock key) {
    if (desIsWeakKey(key)) key[7] ^= 0xF0;
}

}  // namespace kavtec::crypto

using namespace kavtec::crypto;

extern "C" {

KVCRYPTO_API int32_t kvDesKeySched(const uint8_t key[8], kvDesKeySchedule *schedule) noexcept {
    if (key == nullptr || schedule == nullptr) return K5_E_INVALID_ARGUMENT;
    desKeySchedule(ConstDesBlock(key, 8), *schedule);
    return 0;
}

KVCRYPTO_API int32_t kvDesIsWeakKey(const uint8_t key[8]) noexcept {
    return key != nullptr && desIsWeakKey(ConstDesBlock(key, 8)) ? 1 : 0;
}

KVCRYPTO_API void kvDesEncryptBlock(const kvDesKeySchedule *schedule, const uint8_t in[8], uint8_t out[8]) noexcept {
    desEncryptBlock(*schedule, in, out);
}

KVCRYPTO_API void kvDesDecryptBlock(const kvDesKeySchedule *schedule, const uint8_t in[8], uint8_t out[8]) noexcept {
    desDecryptBlock(*schedule, in, out);
}

KVCRYPTO_API void kvDesEcbEncrypt(const kvDesKeySchedule *schedule, uint32_t length, const uint8_t *in,
                                  uint8_t *out) noexcept {
    desEcbEncrypt(*schedule, length, in, out);
}

KVCRYPTO_API void kvDesEcbDecrypt(const kvDesKeySchedule *schedule, uint32_t length, const uint8_t *in,
                                  uint8_t *out) noexcept {
    desEcbDecrypt(*schedule, length, in, out);
}

KVCRYPTO_API void kvDesCbcEncrypt(const kvDesKeySchedule *schedule, uint32_t length, const uint8_t *in,
                                  uint8_t chain[8], uint8_t *out) noexcept {
    desCbcEncrypt(*schedule, length, in, chain, out);
}

KVCRYPTO_API void kvDesCbcDecrypt(const kvDesKeySchedule *schedule, uint32_t length, const uint8_t *in,
                                  uint8_t chain[8], uint8_t *out) noexcept {
    desCbcDecrypt(*schedule, length, in, chain, out);
}

}
