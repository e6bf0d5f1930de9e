#include "crypto/key_derivation.h"

#include "crypto/secure_zero.h"

#include <nettle/cbc.h>
#include <nettle/memxor.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace kavtec::crypto {

void nfold(std::span<const uint8_t> in, std::span<uint8_t> out) {
    const std::size_t inBits = in.size() * 8;
    const std::size_t total = std::lcm(in.size(), out.size());
    std::memset(out.data(), 0, out.size());
    if (in.empty()) return;
    auto bitOf = [&](std::size_t i) { return (in[i / 8] >> (7 - i % 8)) & 1; };
    std::vector<uint32_t> sum(out.size(), 0);
    // Copy c is the input rotated right by 13 * c bits: its bit p is the
    // input's bit (p - 13c) mod the input's length.
    for (std::size_t byte = 0; byte < total; ++byte) {
        const std::size_t copy = byte / in.size();
        const std::size_t shift = (13 * copy) % inBits;
        uint32_t value = 0;
        for (std::size_t b = 0; b < 8; ++b) {
            const std::size_t p = (byte % in.size()) * 8 + b;
            value = (value << 1) | uint32_t(bitOf((p + inBits - shift) % inBits));
        }
        sum[byte % out.size()] += value;
    }
    // Ones-complement addition: carries run from the last byte to the first
    // and around again until none is left.
    for (;;) {
        uint32_t carry = 0;
        for (std::size_t i = out.size(); i-- > 0;) {
            const uint32_t v = sum[i] + carry;
            sum[i] = v & 0xFF;
            carry = v >> 8;
        }
        if (carry == 0) break;
        sum[out.size() - 1] += carry;
    }
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(sum[i]);
}

namespace {

// The block functions in the form Nettle's CBC mode takes.
void decrypt128(const void *ctx, std::size_t length, uint8_t *out, const uint8_t *in) {
    aes128_decrypt(static_cast<const aes128_ctx *>(ctx), length, out, in);
}
void decrypt256(const void *ctx, std::size_t length, uint8_t *out, const uint8_t *in) {
    aes256_decrypt(static_cast<const aes256_ctx *>(ctx), length, out, in);
}

}  // namespace

bool AesCipher::init(std::span<const uint8_t> key, bool encrypt) {
    reset();
    encrypt_ = encrypt;
    if (key.size() == 16) {
        if (encrypt)
            aes128_set_encrypt_key(&ctx_.aes128, key.data());
        else
            aes128_set_decrypt_key(&ctx_.aes128, key.data());
    } else if (key.size() == 32) {
        if (encrypt)
            aes256_set_encrypt_key(&ctx_.aes256, key.data());
        else
            aes256_set_decrypt_key(&ctx_.aes256, key.data());
    } else {
        return false;
    }
    keyLength_ = uint32_t(key.size());
    return true;
}

void AesCipher::reset() {
    secureZero(&ctx_, sizeof ctx_);
    keyLength_ = 0;
}

void AesCipher::ecb(const uint8_t *in, uint8_t *out, std::size_t length) const {
    if (keyLength_ == 16)
        encrypt_ ? aes128_encrypt(&ctx_.aes128, length, out, in) : aes128_decrypt(&ctx_.aes128, length, out, in);
    else
        encrypt_ ? aes256_encrypt(&ctx_.aes256, length, out, in) : aes256_decrypt(&ctx_.aes256, length, out, in);
}

void AesCipher::cbc(uint8_t iv[kAesBlock], const uint8_t *in, uint8_t *out, std::size_t length) const {
    if (length == 0) return;
    if (encrypt_) {
        if (keyLength_ == 16)
            cbc_aes128_encrypt(&ctx_.aes128, iv, length, out, in);
        else
            cbc_aes256_encrypt(&ctx_.aes256, iv, length, out, in);
        return;
    }
    // Nettle's CBC decryption runs the whole span through the block
    // function at once (or through a buffer when in and out are the same).
    cbc_decrypt(&ctx_, keyLength_ == 16 ? decrypt128 : decrypt256, kAesBlock, iv, length, out, in);
}

void deriveKey(const AesCipher &baseEcb, std::span<const uint8_t> constant, std::span<uint8_t> key) {
    uint8_t block[kAesBlock];
    nfold(constant, block);
    for (std::size_t done = 0; done < key.size(); done += kAesBlock) {
        baseEcb.ecb(block, block, kAesBlock);
        std::memcpy(key.data() + done, block, std::min<std::size_t>(kAesBlock, key.size() - done));
    }
    secureZero(block, sizeof block);
}

void ctsEncrypt(const AesCipher &encryptor, uint8_t *data, uint32_t length) {
    uint8_t iv[kAesBlock] = {};
    if (length == kAesBlock) {
        encryptor.cbc(iv, data, data, kAesBlock);
        return;
    }
    const uint32_t blocks = (length + kAesBlock - 1) / kAesBlock;
    const uint32_t head = (blocks - 1) * kAesBlock;  // whole blocks before the last, partial or not
    const uint32_t tail = length - head;             // 1..16
    encryptor.cbc(iv, data, data, head);
    // The last block, padded with zeros, goes on from the chain; it takes
    // the place of the block before, whose first tail bytes move last.
    uint8_t last[kAesBlock] = {};
    std::memcpy(last, data + head, tail);
    encryptor.cbc(iv, last, last, kAesBlock);
    std::memcpy(data + head, data + head - kAesBlock, tail);
    std::memcpy(data + head - kAesBlock, last, kAesBlock);
    secureZero(last, sizeof last);
}

void ctsDecrypt(const AesCipher &decryptor, const uint8_t *cipher, uint32_t length, uint8_t first[kAesBlock],
                uint8_t *rest) {
    if (length == kAesBlock) {
        decryptor.ecb(cipher, first, kAesBlock);
        return;
    }
    const uint32_t blocks = (length + kAesBlock - 1) / kAesBlock;
    const uint32_t tail = length - (blocks - 1) * kAesBlock;  // 1..16
    // The last two blocks are read before anything is written: in place,
    // the plaintext overwrites them.
    uint8_t swapped[kAesBlock], stolen[kAesBlock];
    std::memcpy(swapped, cipher + (blocks - 2) * kAesBlock, kAesBlock);
    std::memcpy(stolen, cipher + (blocks - 1) * kAesBlock, tail);
    // Every block but the last two in one CBC pass: the first into first,
    // the others into rest. iv ends as the ciphertext block before the two.
    uint8_t iv[kAesBlock] = {};
    if (blocks > 2) {
        std::memcpy(iv, cipher, kAesBlock);
        decryptor.ecb(cipher, first, kAesBlock);
        decryptor.cbc(iv, cipher + kAesBlock, rest, (blocks - 3) * kAesBlock);
    }
    // The swapped block decrypts to the last (padded) block XOR the stolen
    // block, whose missing bytes it also supplies.
    uint8_t decrypted[kAesBlock];
    decryptor.ecb(swapped, decrypted, kAesBlock);
    std::memcpy(stolen + tail, decrypted + tail, kAesBlock - tail);
    uint8_t *const lastOut = rest + (blocks - 2) * kAesBlock;
    memxor3(lastOut, decrypted, stolen, tail);
    uint8_t *const beforeOut = blocks == 2 ? first : rest + (blocks - 3) * kAesBlock;
    decryptor.ecb(stolen, decrypted, kAesBlock);
    memxor3(beforeOut, decrypted, iv, kAesBlock);
    secureZero(decrypted, sizeof decrypted);
    secureZero(swapped, sizeof swapped);
    secureZero(stolen, sizeof stolen);
}

void HmacSha1::init(std::span<const uint8_t> key) { hmac_sha1_set_key(&keyed_, key.size(), key.data()); }

void HmacSha1::mac(std::initializer_list<std::span<const uint8_t>> pieces, std::span<uint8_t> out) const {
    hmac_sha1_ctx ctx = keyed_;
    for (const auto &piece : pieces) hmac_sha1_update(&ctx, piece.size(), piece.data());
    hmac_sha1_digest(&ctx, out.size(), out.data());
    secureZero(&ctx, sizeof ctx);
}

void HmacSha1::wipe() { secureZero(&keyed_, sizeof keyed_); }

}  // namespace kavtec::crypto
