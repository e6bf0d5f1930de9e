// The simplified profile's building blocks for the AES types, over GNU
// Nettle: n-fold, AES key schedules, the key derivation DK(base, constant),
// CBC with ciphertext stealing and HMAC-SHA1 keyed once.
#pragma once

#include <nettle/aes.h>
#include <nettle/hmac.h>

#include <cstdint>
#include <span>

namespace kavtec::crypto {

// n-fold of in into out (out.size() bytes): in is repeated, each copy
// rotated 13 bits further right, up to the least common multiple of both
// lengths, and the out-sized pieces are added with end-around carry.
void nfold(std::span<const uint8_t> in, std::span<uint8_t> out);

inline constexpr uint32_t kAesBlock = 16;

// An AES-128 or AES-256 key schedule for one direction. The schedule is
// wiped when the object goes.
class AesCipher {
public:
    AesCipher() = default;
    AesCipher(const AesCipher &) = delete;
    AesCipher &operator=(const AesCipher &) = delete;
    ~AesCipher() { reset(); }
    // key is 16 or 32 bytes (false otherwise).
    bool init(std::span<const uint8_t> key, bool encrypt);
    void reset();
    bool ready() const { return keyLength_ != 0; }
    // Whole blocks, each on its own; in and out may be the same.
    void ecb(const uint8_t *in, uint8_t *out, std::size_t length) const;
    // Whole blocks chained from iv, which is left at the last ciphertext
    // block; in and out may be the same.
    void cbc(uint8_t iv[kAesBlock], const uint8_t *in, uint8_t *out, std::size_t length) const;

private:
    union {
        aes128_ctx aes128;
        aes256_ctx aes256;
    } ctx_{};
    uint32_t keyLength_ = 0;
    bool encrypt_ = true;
};

// DK(base, constant): the n-fold of the constant to one block, encrypted
// again and again under the base key until key.size() bytes are there.
// baseEcb is the base key as an encryptor.
void deriveKey(const AesCipher &baseEcb, std::span<const uint8_t> constant, std::span<uint8_t> key);

// AES-CBC with ciphertext stealing (the last two blocks swapped, always)
// from the zero vector, over length >= 16 bytes, in place, with an
// encryptor.
void ctsEncrypt(const AesCipher &encryptor, uint8_t *data, uint32_t length);

// The inverse with a decryptor of the same key: the first block of the
// plaintext goes to first (16 bytes), the rest (length - 16 bytes) to rest.
// rest either overlaps nothing of cipher or is cipher + 16 (in place).
void ctsDecrypt(const AesCipher &decryptor, const uint8_t *cipher, uint32_t length, uint8_t first[kAesBlock],
                uint8_t *rest);

// HMAC-SHA1 keyed once; each mac() starts from a copy of the keyed state.
class HmacSha1 {
public:
    HmacSha1() = default;
    HmacSha1(const HmacSha1 &) = delete;
    HmacSha1 &operator=(const HmacSha1 &) = delete;
    ~HmacSha1() { wipe(); }
    void init(std::span<const uint8_t> key);
    // The first out.size() (at most 20) bytes of the MAC of the pieces in turn.
    void mac(std::initializer_list<std::span<const uint8_t>> pieces, std::span<uint8_t> out) const;
    void wipe();

private:
    hmac_sha1_ctx keyed_{};
};

}  // namespace kavtec::crypto
