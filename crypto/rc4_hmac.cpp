#include "crypto/rc4_hmac.h"

#include "crypto/digest.h"
#include "crypto/random.h"
#include "crypto/secure_zero.h"
#include "crypto/tables.h"

#include <cstring>
#include <vector>

namespace kavtec::crypto {
namespace {

constexpr uint32_t kChecksum = 16;
constexpr uint32_t kConfounder = 8;
constexpr uint32_t kKeyLength = 16;

void hmacMd5(std::span<const uint8_t> key, std::initializer_list<std::span<const uint8_t>> parts, uint8_t out[16]) {
    uint8_t block[64] = {};
    uint8_t hashedKey[16];
    if (key.size() > sizeof block) {
        md5(key, Digest(hashedKey, 16));
        key = std::span<const uint8_t>(hashedKey, 16);
    }
    std::memcpy(block, key.data(), key.size());
    uint8_t pad[64];
    for (size_t i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
    kvDigestContext ctx;
    md5Init(ctx);
    md5Update(ctx, pad);
    for (auto part : parts) md5Update(ctx, part);
    uint8_t inner[16];
    md5Final(ctx, Digest(inner, 16));
    for (size_t i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5c;
    md5Init(ctx);
    md5Update(ctx, pad);
    md5Update(ctx, inner);
    md5Final(ctx, Digest(out, 16));
    secureZero(block, sizeof block);
    secureZero(pad, sizeof pad);
    secureZero(inner, sizeof inner);
    secureZero(hashedKey, sizeof hashedKey);
}

void rc4(std::span<const uint8_t> key, uint8_t *data, uint32_t n) {
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = uint8_t(j + s[i] + key[size_t(i) % key.size()]);
        std::swap(s[i], s[j]);
    }
    uint8_t a = 0, b = 0;
    for (uint32_t k = 0; k < n; ++k) {
        a = uint8_t(a + 1);
        b = uint8_t(b + s[a]);
        std::swap(s[a], s[b]);
        data[k] ^= s[uint8_t(s[a] + s[b])];
    }
    secureZero(s, sizeof s);
}

// The message type T of RFC 4757 section 3 for a key usage: the same
// number, except the AS-REP's encrypted part (3) and the TGS-REP's under a
// sub-key (9), which are sealed as the TGS-REP's (8).
uint32_t messageType(int32_t usage) { return usage == 3 || usage == 9 ? 8u : uint32_t(usage); }

void littleEndian(uint32_t v, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

const Keyblock *keyOf(const EncryptBlock *eb) {
    return eb != nullptr && eb->key != nullptr && eb->key->length == kKeyLength && eb->key->contents != nullptr
               ? eb->key
               : nullptr;
}

}  // namespace

uint32_t sizeRc4Hmac(uint32_t n) { return n + kChecksum + kConfounder; }

int32_t processRc4Key(EncryptBlock *eb, Keyblock *key) {
    if (key->length != kKeyLength || key->contents == nullptr) return kBadKeySize;
    eb->key = key;
    eb->priv = nullptr;
    return kOk;
}

int32_t finishRc4Key(EncryptBlock *eb) {
    eb->priv = nullptr;
    return kOk;
}

int32_t encryptRc4Hmac(EncryptBlock *eb, int32_t usage, uint32_t n, const uint8_t *in, uint8_t *out) {
    const Keyblock *key = keyOf(eb);
    if (key == nullptr) return kBadKeySize;
    if (n > UINT32_MAX - kChecksum - kConfounder) return kInvalidArgument;
    uint8_t t[4], k1[16], k3[16];
    littleEndian(messageType(usage), t);
    hmacMd5({key->contents, kKeyLength}, {std::span<const uint8_t>(t, 4)}, k1);
    uint8_t *const plain = out + kChecksum;  // confounder, then the data
    if (n != 0) std::memmove(plain + kConfounder, in, n);  // out may be in
    if (!systemRandom(std::span<uint8_t>(plain, kConfounder))) {
        secureZero(out, sizeRc4Hmac(n));
        secureZero(k1, sizeof k1);
        return kSystemFailure;
    }
    hmacMd5(k1, {std::span<const uint8_t>(plain, kConfounder + n)}, out);
    hmacMd5(k1, {std::span<const uint8_t>(out, kChecksum)}, k3);
    rc4(k3, plain, kConfounder + n);
    secureZero(k1, sizeof k1);
    secureZero(k3, sizeof k3);
    return kOk;
}

int32_t decryptRc4Hmac(EncryptBlock *eb, int32_t usage, uint32_t length, const uint8_t *in, uint8_t *out) {
    const Keyblock *key = keyOf(eb);
    if (key == nullptr) return kBadKeySize;
    if (length < kChecksum + kConfounder) return kBadKeySize;
    uint8_t t[4], k1[16], k3[16], received[16], mac[16];
    littleEndian(messageType(usage), t);
    hmacMd5({key->contents, kKeyLength}, {std::span<const uint8_t>(t, 4)}, k1);
    std::memcpy(received, in, kChecksum);
    const uint32_t sealed = length - kChecksum;
    // The confounder and data are opened at the start of out, then the data
    // moves over the confounder.
    std::memmove(out, in + kChecksum, sealed);
    hmacMd5(k1, {std::span<const uint8_t>(received, kChecksum)}, k3);
    rc4(k3, out, sealed);
    hmacMd5(k1, {std::span<const uint8_t>(out, sealed)}, mac);
    uint8_t difference = 0;
    for (uint32_t i = 0; i < kChecksum; ++i) difference |= uint8_t(mac[i] ^ received[i]);
    secureZero(k1, sizeof k1);
    secureZero(k3, sizeof k3);
    if (difference != 0) {
        secureZero(out, length);
        return kIntegrityFailed;
    }
    std::memmove(out, out + kConfounder, sealed - kConfounder);
    secureZero(out + (sealed - kConfounder), length - (sealed - kConfounder));
    return kOk;
}

int32_t encryptRc4HmacPlain(EncryptBlock *eb, uint32_t n, const uint8_t *in, uint8_t *out, const uint8_t *) {
    return encryptRc4Hmac(eb, 0, n, in, out);
}

int32_t decryptRc4HmacPlain(EncryptBlock *eb, uint32_t n, const uint8_t *in, uint8_t *out, const uint8_t *) {
    return decryptRc4Hmac(eb, 0, n, in, out);
}

int32_t rc4StringToKey(int32_t keytype, Keyblock **out, uint32_t password_length, const void *password, uint32_t,
                       const void *) {
    if (out == nullptr || (password == nullptr && password_length != 0)) return kInvalidArgument;
    if (keytype != kRc4Hmac) return kUnsupportedKeyType;
    // UTF-8 to UTF-16LE.
    const auto *p = static_cast<const uint8_t *>(password);
    std::vector<uint8_t> wide;
    wide.reserve(size_t(password_length) * 2);
    auto put = [&](uint32_t unit) {
        wide.push_back(uint8_t(unit));
        wide.push_back(uint8_t(unit >> 8));
    };
    bool valid = true;
    for (uint32_t i = 0; i < password_length && valid;) {
        const uint8_t b = p[i];
        uint32_t cp = 0;
        uint32_t extra = 0;
        if (b < 0x80) cp = b;
        else if ((b & 0xe0) == 0xc0) cp = b & 0x1f, extra = 1;
        else if ((b & 0xf0) == 0xe0) cp = b & 0x0f, extra = 2;
        else if ((b & 0xf8) == 0xf0) cp = b & 0x07, extra = 3;
        else valid = false;
        for (uint32_t k = 1; valid && k <= extra; ++k) {
            if (i + k >= password_length || (p[i + k] & 0xc0) != 0x80) valid = false;
            else cp = cp << 6 | (p[i + k] & 0x3f);
        }
        if (!valid || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            valid = false;
            break;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xd800 | (cp >> 10));
            put(0xdc00 | (cp & 0x3ff));
        } else {
            put(cp);
        }
        i += extra + 1;
    }
    if (!valid) {
        secureZero(wide.data(), wide.size());
        return kInvalidArgument;
    }
    const bool fresh = *out == nullptr;
    if (fresh) {
        if (int32_t rc = kvKeyblockAlloc(out, 0); rc != kOk) {
            secureZero(wide.data(), wide.size());
            return rc;
        }
    } else if ((*out)->contents != nullptr) {
        secureZero((*out)->contents, (*out)->length);
        kvFree((*out)->contents);
        (*out)->contents = nullptr;
    }
    Keyblock *key = *out;
    key->keytype = kRc4Hmac;
    key->length = kKeyLength;
    key->contents = static_cast<uint8_t *>(kvMalloc(kKeyLength));
    if (key->contents == nullptr) {
        key->length = 0;
        if (fresh) {
            kvKeyblockFree(key);
            *out = nullptr;
        }
        secureZero(wide.data(), wide.size());
        return kOutOfMemory;
    }
    md4(wide, Digest(key->contents, kKeyLength));
    secureZero(wide.data(), wide.size());
    return kOk;
}

int32_t rc4StringToKeyParams(int32_t keytype, Keyblock **out, uint32_t password_length, const void *password,
                             uint32_t salt_length, const void *salt, uint32_t params_length, const void *) {
    // The type has no string-to-key parameters.
    if (params_length != 0) return kUnsupportedKeyType;
    return rc4StringToKey(keytype, out, password_length, password, salt_length, salt);
}

int32_t sumHmacMd5(int32_t usage, uint32_t length, const uint8_t *input, uint32_t seed_length, const uint8_t *seed,
                   Checksum *out) {
    if (seed_length != kKeyLength || seed == nullptr) return kBadKeySize;
    static const uint8_t kSignatureKey[] = "signaturekey";  // with its terminating zero
    uint8_t ksign[16], t[4], tmp[16];
    hmacMd5({seed, kKeyLength}, {std::span<const uint8_t>(kSignatureKey, sizeof kSignatureKey)}, ksign);
    littleEndian(messageType(usage), t);
    kvDigestContext ctx;
    md5Init(ctx);
    md5Update(ctx, std::span<const uint8_t>(t, 4));
    md5Update(ctx, std::span<const uint8_t>(input, input != nullptr ? length : 0));
    md5Final(ctx, Digest(tmp, 16));
    hmacMd5(ksign, {std::span<const uint8_t>(tmp, 16)}, out->contents);
    out->length = 16;
    secureZero(ksign, sizeof ksign);
    return kOk;
}

int32_t sumHmacMd5Plain(uint32_t length, const uint8_t *input, uint32_t seed_length, const uint8_t *seed,
                        Checksum *out) {
    return sumHmacMd5(0, length, input, seed_length, seed, out);
}

}  // namespace kavtec::crypto
