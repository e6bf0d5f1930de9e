#include "crypto/key_derivation.h"

#include "crypto/secure_zero.h"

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

bool AesCipher::init(const Libcrypto &lib, std::span<const uint8_t> key, bool cbc, bool encrypt) {
    reset();
    lib_ = &lib;
    encrypt_ = encrypt;
    const EVP_CIPHER *cipher = key.size() == 32 ? (cbc ? lib.aes256Cbc() : lib.aes256Ecb())
                                                : (cbc ? lib.aes128Cbc() : lib.aes128Ecb());
    ctx_ = lib.cipherNew();
    if (ctx_ == nullptr) return false;
    static const uint8_t kZero[16] = {};
    const int ok = encrypt ? lib.encryptInit(ctx_, cipher, nullptr, key.data(), cbc ? kZero : nullptr)
                           : lib.decryptInit(ctx_, cipher, nullptr, key.data(), cbc ? kZero : nullptr);
    if (ok != 1) {
        reset();
        return false;
    }
    lib.setPadding(ctx_, 0);
    return true;
}

void AesCipher::reset() {
    if (ctx_ != nullptr) lib_->cipherFree(ctx_);  // the free clears the key schedule
    ctx_ = nullptr;
}

bool AesCipher::run(const uint8_t *in, uint8_t *out, uint32_t length, const uint8_t *iv) {
    if (iv != nullptr) {
        const int ok = encrypt_ ? lib_->encryptInit(ctx_, nullptr, nullptr, nullptr, iv)
                                : lib_->decryptInit(ctx_, nullptr, nullptr, nullptr, iv);
        if (ok != 1) return false;
    }
    if (length == 0) return true;
    int written = 0;
    const int ok = encrypt_ ? lib_->encryptUpdate(ctx_, out, &written, in, int(length))
                            : lib_->decryptUpdate(ctx_, out, &written, in, int(length));
    return ok == 1 && written == int(length);
}

bool deriveKey(AesCipher &baseEcb, std::span<const uint8_t> constant, std::span<uint8_t> key) {
    uint8_t block[16];
    nfold(constant, block);
    bool ok = true;
    for (std::size_t done = 0; ok && done < key.size(); done += 16) {
        ok = baseEcb.run(block, block, 16);
        std::memcpy(key.data() + done, block, std::min<std::size_t>(16, key.size() - done));
    }
    secureZero(block, sizeof block);
    return ok;
}

namespace {
constexpr uint32_t kBlock = 16;
}  // namespace

// AES-CBC with ciphertext stealing, in place over length >= 16 bytes, from
// the zero vector.
bool ctsEncrypt(AesCipher &cbc, uint8_t *data, uint32_t length) {
    static const uint8_t kZero[16] = {};
    if (length == kBlock) return cbc.run(data, data, kBlock, kZero);
    const uint32_t blocks = (length + kBlock - 1) / kBlock;
    const uint32_t head = (blocks - 1) * kBlock;  // whole blocks before the last, partial or not
    const uint32_t tail = length - head;          // 1..16
    if (!cbc.run(data, data, head, kZero)) return false;
    uint8_t last[16] = {};
    std::memcpy(last, data + head, tail);
    uint8_t previous[16];
    std::memcpy(previous, data + head - kBlock, kBlock);
    if (!cbc.run(last, last, kBlock)) return false;  // the chain goes on from the block before
    std::memcpy(data + head - kBlock, last, kBlock);
    std::memcpy(data + head, previous, tail);
    secureZero(last, sizeof last);
    return true;
}

// The inverse, from cipher into plain (length bytes each, not overlapping).
bool ctsDecrypt(AesCipher &ecb, const uint8_t *cipher, uint8_t *plain, uint32_t length) {
    if (length == kBlock) return ecb.run(cipher, plain, kBlock);
    const uint32_t blocks = (length + kBlock - 1) / kBlock;
    const uint32_t head = (blocks - 1) * kBlock;
    const uint32_t tail = length - head;
    // Blocks 1 .. n-1 are whole and decrypt in one pass; the one at n-1 is
    // the encryption of the last (padded) block.
    if (!ecb.run(cipher, plain, head)) return false;
    uint8_t decryptedLast[16];
    std::memcpy(decryptedLast, plain + head - kBlock, kBlock);
    // The stolen block: the tail's bytes followed by what the padding hid.
    uint8_t stolen[16];
    std::memcpy(stolen, cipher + head, tail);
    std::memcpy(stolen + tail, decryptedLast + tail, kBlock - tail);
    for (uint32_t i = 0; i < tail; ++i) plain[head + i] = uint8_t(decryptedLast[i] ^ cipher[head + i]);
    if (!ecb.run(stolen, plain + head - kBlock, kBlock)) return false;
    // CBC: every block but the first takes the ciphertext block before it;
    // the block before the stolen one stands where it was.
    for (uint32_t b = head / kBlock; b-- > 1;)
        for (uint32_t i = 0; i < kBlock; ++i) plain[b * kBlock + i] ^= cipher[(b - 1) * kBlock + i];
    secureZero(decryptedLast, sizeof decryptedLast);
    secureZero(stolen, sizeof stolen);
    return true;
}

void HmacSha1::init(const Libcrypto &lib, std::span<const uint8_t> key) {
    lib_ = &lib;
    uint8_t pad[64];
    std::memset(pad, 0x36, sizeof pad);
    for (std::size_t i = 0; i < key.size() && i < 64; ++i) pad[i] ^= key[i];
    lib.sha1Init(&inner_);
    lib.sha1Update(&inner_, pad, sizeof pad);
    for (auto &b : pad) b ^= 0x36 ^ 0x5C;
    lib.sha1Init(&outer_);
    lib.sha1Update(&outer_, pad, sizeof pad);
    secureZero(pad, sizeof pad);
}

void HmacSha1::mac(std::span<const uint8_t> data, uint8_t out[20]) const {
    SHA_CTX ctx = inner_;
    lib_->sha1Update(&ctx, data.data(), data.size());
    lib_->sha1Final(out, &ctx);
    ctx = outer_;
    lib_->sha1Update(&ctx, out, 20);
    lib_->sha1Final(out, &ctx);
    secureZero(&ctx, sizeof ctx);
}

void HmacSha1::wipe() {
    secureZero(&inner_, sizeof inner_);
    secureZero(&outer_, sizeof outer_);
}

}  // namespace kavtec::crypto
