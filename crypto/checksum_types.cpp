// The six checksum types. Types 3 and 8 are this system's own unconfounded
// keyed digests (the digest DES-CBC encrypted with the key as both key and
// chaining vector), and type 4 is the 8-byte CBC-MAC that string-to-key also
// uses.

#include "crypto/checksum_types.h"

#include "crypto/crc32.h"
#include "crypto/des.h"
#include "crypto/digest.h"
#include "crypto/secure_zero.h"
#include "crypto/tables.h"

#include <cstring>

namespace kavtec::crypto {
namespace {

constexpr int32_t kTypeCrc32 = 1, kTypeMd4 = 2, kTypeMd4Des = 3, kTypeDesMac = 4, kTypeMd5 = 7, kTypeMd5Des = 8;

std::span<const uint8_t> bytes(const uint8_t *p, uint32_t n) {
    return p == nullptr ? std::span<const uint8_t>{} : std::span<const uint8_t>(p, n);
}

// Encrypts the 16 digest bytes in place under the seed, chained from the seed.
void encryptUnderSeed(const uint8_t *seed, uint8_t *digest) {
    kvDesKeySchedule schedule;
    desKeySchedule(ConstDesBlock(seed, 8), schedule);
    uint8_t chain[8];
    std::memcpy(chain, seed, 8);
    desCbcEncrypt(schedule, 16, digest, chain, digest);
    secureZero(&schedule, sizeof schedule);
    secureZero(chain, sizeof chain);
}

}  // namespace

void desCbcMac(const kvDesKeySchedule &schedule, std::span<const uint8_t> data, uint8_t chain[8]) {
    const std::size_t whole = data.size() & ~std::size_t{7};
    uint8_t scratch[8];
    for (std::size_t off = 0; off < whole; off += 8) {
        for (int i = 0; i < 8; ++i) scratch[i] = data[off + i] ^ chain[i];
        desEncryptBlock(schedule, scratch, chain);
    }
    // A partial last block is zero-padded; empty input is one zero block,
    // so that the MAC of nothing is not the key itself.
    if (whole < data.size() || data.empty()) {
        std::memcpy(scratch, chain, 8);
        for (std::size_t i = whole; i < data.size(); ++i) scratch[i - whole] ^= data[i];
        desEncryptBlock(schedule, scratch, chain);
    }
    secureZero(scratch, sizeof scratch);
}

int32_t sumCrc32(uint32_t length, const uint8_t *input, uint32_t, const uint8_t *, Checksum *out) {
    if (out->checksum_type != kTypeCrc32) return kBadType;
    if (out->contents == nullptr) {
        out->contents = static_cast<uint8_t *>(kvMalloc(4));
        if (out->contents == nullptr) return kOutOfMemory;
        out->length = 4;
    }
    const uint32_t crc = kerberosCrc32(bytes(input, length));
    const uint8_t le[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc >> 16),
                           static_cast<uint8_t>(crc >> 24)};
    std::memcpy(out->contents, le, 4);
    return kOk;
}

int32_t sumMd4(uint32_t length, const uint8_t *input, uint32_t, const uint8_t *, Checksum *out) {
    if (out->checksum_type != kTypeMd4) return kBadType;
    md4(bytes(input, length), Digest(out->contents, 16));
    return kOk;
}

int32_t sumMd5(uint32_t length, const uint8_t *input, uint32_t, const uint8_t *, Checksum *out) {
    if (out->checksum_type != kTypeMd5) return kBadType;
    md5(bytes(input, length), Digest(out->contents, 16));
    return kOk;
}

int32_t sumMd4Des(uint32_t length, const uint8_t *input, uint32_t seed_length, const uint8_t *seed, Checksum *out) {
    if (out->checksum_type != kTypeMd4Des) return kBadType;
    if (seed_length != 8 || seed == nullptr) return kBadKeySize;
    md4(bytes(input, length), Digest(out->contents, 16));
    encryptUnderSeed(seed, out->contents);
    return kOk;
}

int32_t sumMd5Des(uint32_t length, const uint8_t *input, uint32_t seed_length, const uint8_t *seed, Checksum *out) {
    if (out->checksum_type != kTypeMd5Des) return kBadType;
    if (seed_length != 8 || seed == nullptr) return kBadKeySize;
    kvDigestContext ctx;
    md5Init(ctx);
    md5Update(ctx, bytes(input, length));
    md5Update(ctx, std::span<const uint8_t>(seed, 8));
    md5Final(ctx, Digest(out->contents, 16));
    encryptUnderSeed(seed, out->contents);
    return kOk;
}

int32_t sumDesMac(uint32_t length, const uint8_t *input, uint32_t seed_length, const uint8_t *seed, Checksum *out) {
    if (out->checksum_type != kTypeDesMac) return kBadType;
    if (seed_length != 8 || seed == nullptr) return kBadKeySize;
    kvDesKeySchedule schedule;
    desKeySchedule(ConstDesBlock(seed, 8), schedule);
    std::memcpy(out->contents, seed, 8);
    desCbcMac(schedule, bytes(input, length), out->contents);
    secureZero(&schedule, sizeof schedule);
    return kOk;
}

}  // namespace kavtec::crypto
