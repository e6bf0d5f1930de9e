// The simplified profile's building blocks for the AES types: n-fold, the
// key derivation DK(base, constant) and HMAC-SHA1 with precomputed pads.
#pragma once

#include "crypto/libcrypto_loader.h"

#include <cstdint>
#include <span>

namespace kavtec::crypto {

// n-fold of in into out (out.size() bytes): in is repeated, each copy
// rotated 13 bits further right, up to the least common multiple of both
// lengths, and the out-sized pieces are added with end-around carry.
void nfold(std::span<const uint8_t> in, std::span<uint8_t> out);

// An AES key in one direction, created by libcrypto: ECB or CBC, no padding.
class AesCipher {
public:
    AesCipher() = default;
    AesCipher(const AesCipher &) = delete;
    AesCipher &operator=(const AesCipher &) = delete;
    ~AesCipher() { reset(); }
    // false when libcrypto refuses (no memory).
    bool init(const Libcrypto &lib, std::span<const uint8_t> key, bool cbc, bool encrypt);
    void reset();
    // Whole blocks; the CBC vector restarts at iv when iv is given.
    bool run(const uint8_t *in, uint8_t *out, uint32_t length, const uint8_t *iv = nullptr);
    bool ready() const { return ctx_ != nullptr; }

private:
    const Libcrypto *lib_ = nullptr;
    EVP_CIPHER_CTX *ctx_ = nullptr;
    bool encrypt_ = true;
};

// DK(base, constant): the n-fold of the constant to one block, encrypted
// again and again under the base key until key.size() bytes are there.
// baseEcb is the base key as an ECB encryptor.
bool deriveKey(AesCipher &baseEcb, std::span<const uint8_t> constant, std::span<uint8_t> key);

// AES-CBC with ciphertext stealing (the last two blocks swapped, always)
// from the zero vector, over length >= 16 bytes: in place with a CBC
// encryptor, or from cipher into plain (not overlapping) with an ECB
// decryptor of the same key.
bool ctsEncrypt(AesCipher &cbc, uint8_t *data, uint32_t length);
bool ctsDecrypt(AesCipher &ecb, const uint8_t *cipher, uint8_t *plain, uint32_t length);

// HMAC-SHA1 keyed once; each mac() copies the two prepared states.
class HmacSha1 {
public:
    void init(const Libcrypto &lib, std::span<const uint8_t> key);
    void mac(std::span<const uint8_t> data, uint8_t out[20]) const;
    void wipe();

private:
    const Libcrypto *lib_ = nullptr;
    SHA_CTX inner_{};
    SHA_CTX outer_{};
};

}  // namespace kavtec::crypto
