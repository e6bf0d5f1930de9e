// The checksum-type table (nine slots; 0, 5 and 6 are empty) and the
// ordinals that reach it.

#include "crypto/aes_types.h"
#include "crypto/checksum_types.h"
#include "crypto/rc4_hmac.h"
#include "crypto/tables.h"

namespace kavtec::crypto {
namespace {

constexpr ChecksumEntry kCrc32{sumCrc32, 4, 0, 0};
constexpr ChecksumEntry kMd4{sumMd4, 16, 1, 0};
constexpr ChecksumEntry kMd4Des{sumMd4Des, 16, 1, 1};
constexpr ChecksumEntry kDesMac{sumDesMac, 8, 1, 1};
constexpr ChecksumEntry kMd5{sumMd5, 16, 1, 0};
constexpr ChecksumEntry kMd5Des{sumMd5Des, 16, 1, 1};

constexpr ChecksumEntry kHmacSha1Aes128{sumHmacSha1AesPlain, 12, 1, 1, sumHmacSha1Aes};
constexpr ChecksumEntry kHmacSha1Aes256{sumHmacSha1AesPlain, 12, 1, 1, sumHmacSha1Aes};

// hmac-md5 has a negative number (-138, as RFC 4757 gives it) and so no
// slot; it is looked up by name.
constexpr ChecksumEntry kHmacMd5Row{sumHmacMd5Plain, 16, 1, 1, sumHmacMd5};

constexpr int32_t kChecksumSlots = 17;
constexpr const ChecksumEntry *kChecksumTable[kChecksumSlots] = {
    nullptr, &kCrc32, &kMd4,    &kMd4Des, &kDesMac, nullptr, nullptr,          &kMd5,           &kMd5Des,
    nullptr, nullptr, nullptr,  nullptr,  nullptr,  nullptr, &kHmacSha1Aes128, &kHmacSha1Aes256};

}  // namespace

const ChecksumEntry *checksumRow(int32_t checksum_type) {
    if (checksum_type == kHmacMd5) return &kHmacMd5Row;
    if (checksum_type < 0 || checksum_type >= kChecksumSlots) return nullptr;
    return kChecksumTable[checksum_type];
}

}  // namespace kavtec::crypto

using namespace kavtec::crypto;

extern "C" {

KVCRYPTO_API int32_t kvValidCksumtype(int32_t checksum_type) noexcept { return checksumRow(checksum_type) != nullptr ? 1 : 0; }

// On a failed sum the contents stay attached to out; the caller releases them.
KVCRYPTO_API int32_t kvCalcChecksum(int32_t checksum_type, uint32_t length, const void *input, uint32_t seed_length,
                                    const void *seed, Checksum *out) noexcept {
    const ChecksumEntry *row = checksumRow(checksum_type);
    if (row == nullptr) return kBadType;
    if (out == nullptr || (input == nullptr && length != 0)) return kInvalidArgument;
    auto *contents = static_cast<uint8_t *>(kvMalloc(row->length));
    if (contents == nullptr) return kOutOfMemory;
    out->checksum_type = checksum_type;
    out->length = row->length;
    out->contents = contents;
    return row->sum(length, static_cast<const uint8_t *>(input), seed_length, static_cast<const uint8_t *>(seed), out);
}

KVCRYPTO_API int32_t kvCalcChecksumUsage(int32_t checksum_type, int32_t usage, uint32_t length, const void *input,
                                         uint32_t seed_length, const void *seed, Checksum *out) noexcept {
    const ChecksumEntry *row = checksumRow(checksum_type);
    if (row == nullptr) return kBadType;
    if (row->sum_usage == nullptr) return kvCalcChecksum(checksum_type, length, input, seed_length, seed, out);
    if (out == nullptr || (input == nullptr && length != 0)) return kInvalidArgument;
    auto *contents = static_cast<uint8_t *>(kvMalloc(row->length));
    if (contents == nullptr) return kOutOfMemory;
    out->checksum_type = checksum_type;
    out->length = row->length;
    out->contents = contents;
    return row->sum_usage(usage, length, static_cast<const uint8_t *>(input), seed_length,
                          static_cast<const uint8_t *>(seed), out);
}

// Three per-type queries that no caller uses; they answer 0 for every type.
KVCRYPTO_API int32_t kvCksumtypeQuery45(int32_t) noexcept { return 0; }
KVCRYPTO_API int32_t kvCksumtypeQuery46(int32_t) noexcept { return 0; }
KVCRYPTO_API int32_t kvCksumtypeQuery47(int32_t) noexcept { return 0; }

}
