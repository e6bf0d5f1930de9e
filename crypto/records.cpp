// Keyblock and Checksum records: allocation, copying and release. Both
// records and their contents come from the guarded allocator; key contents are
// wiped before release, checksum contents are not secret.

#include "crypto/secure_zero.h"

#include <kavtec/kvcrypto.h>
#include <kavtec/kvkrb5_status.h>

#include <cstddef>
#include <cstring>

static_assert(sizeof(Keyblock) == 16 && offsetof(Keyblock, length) == 4 && offsetof(Keyblock, contents) == 8);
static_assert(sizeof(Checksum) == 16 && offsetof(Checksum, length) == 4 && offsetof(Checksum, contents) == 8);
static_assert(sizeof(EncryptBlock) == 28 && offsetof(EncryptBlock, etype) == 8 && offsetof(EncryptBlock, key) == 12 &&
              offsetof(EncryptBlock, priv) == 20);
static_assert(sizeof(kvDigestContext) == 88);

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kOutOfMemory = K5_E_NO_MEMORY;
constexpr int32_t kInvalidArgument = K5_E_INVALID_ARGUMENT;

// A fresh copy of length bytes, or null when there is nothing to copy.
uint8_t *duplicate(const uint8_t *from, uint32_t length, bool &failed) {
    failed = false;
    if (from == nullptr) return nullptr;
    auto *copy = static_cast<uint8_t *>(kvMalloc(length));
    if (copy == nullptr) {
        failed = true;
        return nullptr;
    }
    std::memcpy(copy, from, length);
    return copy;
}

}  // namespace

extern "C" {

KVCRYPTO_API int32_t kvKeyblockAlloc(Keyblock **out, uint32_t length) noexcept {
    if (out == nullptr) return kInvalidArgument;
    *out = nullptr;
    auto *key = static_cast<Keyblock *>(kvMalloc(sizeof(Keyblock)));
    if (key == nullptr) return kOutOfMemory;
    key->keytype = 0;
    key->length = length;
    key->contents = nullptr;
    if (length > 0) {
        key->contents = static_cast<uint8_t *>(kvMalloc(length));
        if (key->contents == nullptr) {
            kvFree(key);
            return kOutOfMemory;
        }
    }
    *out = key;
    return kOk;
}

KVCRYPTO_API void kvKeyblockFree(Keyblock *keyblock) noexcept {
    if (keyblock == nullptr) return;
    if (keyblock->contents != nullptr) {
        kavtec::crypto::secureZero(keyblock->contents, keyblock->length);
        kvFree(keyblock->contents);
    }
    kvFree(keyblock);
}

KVCRYPTO_API int32_t kvKeyblockCopyContents(const Keyblock *from, Keyblock *to) noexcept {
    if (from == nullptr || to == nullptr) return kInvalidArgument;
    to->keytype = from->keytype;
    to->length = from->length;
    bool failed;
    to->contents = duplicate(from->contents, from->length, failed);
    return failed ? kOutOfMemory : kOk;
}

KVCRYPTO_API int32_t kvKeyblockCopy(const Keyblock *from, Keyblock **out) noexcept {
    if (out == nullptr) return kOk;
    *out = nullptr;
    if (from == nullptr) return kvKeyblockAlloc(out, 0);
    Keyblock *copy;
    const int32_t status = kvKeyblockAlloc(&copy, from->contents != nullptr ? from->length : 0);
    if (status != kOk) return status;
    copy->keytype = from->keytype;
    if (copy->contents != nullptr) std::memcpy(copy->contents, from->contents, copy->length);
    *out = copy;
    return kOk;
}

KVCRYPTO_API void kvChecksumFree(Checksum *checksum) noexcept {
    if (checksum == nullptr) return;
    kvFree(checksum->contents);
    kvFree(checksum);
}

KVCRYPTO_API int32_t kvChecksumCopy(const Checksum *from, Checksum **out) noexcept {
    if (out != nullptr) *out = nullptr;
    if (out == nullptr || from == nullptr) return kOk;
    auto *copy = static_cast<Checksum *>(kvMalloc(sizeof(Checksum)));
    if (copy == nullptr) return kOutOfMemory;
    *copy = *from;
    bool failed;
    copy->contents = duplicate(from->contents, from->length, failed);
    if (failed) {
        kvFree(copy);
        return kOutOfMemory;
    }
    *out = copy;
    return kOk;
}

}
