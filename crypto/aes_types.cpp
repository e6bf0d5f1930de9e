#include "crypto/aes_types.h"

#include "crypto/key_derivation.h"
#include "crypto/random.h"
#include "crypto/secure_zero.h"
#include "crypto/tables.h"

#include <nettle/pbkdf2.h>

#include <cstring>
#include <new>

namespace kavtec::crypto {
namespace {

constexpr uint32_t kConfounder = 16;
constexpr uint32_t kMac = 12;
constexpr uint32_t kDefaultIterations = 4096;
constexpr uint32_t kMaxIterations = 1u << 24;

// What an EncryptBlock holds between kvProcessKey and kvFinishKey: the base
// key and the keys of the last usage it was asked for (a benchmark or a
// caller sealing many messages of one usage derives them once).
struct AesState {
    uint32_t keyLength = 0;
    AesCipher baseEcb;
    bool derived = false;
    int32_t usage = 0;
    AesCipher encryptor;  // Ke
    AesCipher decryptor;  // Ke
    HmacSha1 integrity;   // Ki
};

constexpr uint32_t kStateBlock = sizeof(AesState) + alignof(AesState);

AesState *stateIn(void *block) {
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const auto aligned = (address + alignof(AesState) - 1) & ~std::uintptr_t(alignof(AesState) - 1);
    return reinterpret_cast<AesState *>(aligned);
}

AesState *stateOf(const EncryptBlock *eb) { return eb->priv != nullptr ? stateIn(eb->priv) : nullptr; }

void usageConstant(int32_t usage, uint8_t kind, uint8_t out[5]) {
    const auto u = uint32_t(usage);
    out[0] = uint8_t(u >> 24);
    out[1] = uint8_t(u >> 16);
    out[2] = uint8_t(u >> 8);
    out[3] = uint8_t(u);
    out[4] = kind;
}

// Derives Ke and Ki for usage unless they are the ones held. The
// decryptor's schedule is made only when a message of the usage is opened.
void keysFor(AesState &s, int32_t usage, bool decrypt) {
    if (!s.derived || s.usage != usage) {
        uint8_t constant[5];
        uint8_t ki[32];
        const std::span<uint8_t> kiKey(ki, s.keyLength);
        usageConstant(usage, 0x55, constant);
        deriveKey(s.baseEcb, constant, kiKey);
        s.integrity.init(kiKey);
        secureZero(ki, sizeof ki);
        s.encryptor.reset();
        s.decryptor.reset();
        s.derived = true;
        s.usage = usage;
    }
    AesCipher &wanted = decrypt ? s.decryptor : s.encryptor;
    if (wanted.ready()) return;
    uint8_t constant[5];
    uint8_t ke[32];
    const std::span<uint8_t> keKey(ke, s.keyLength);
    usageConstant(usage, 0xAA, constant);
    deriveKey(s.baseEcb, constant, keKey);
    wanted.init(keKey, !decrypt);
    secureZero(ke, sizeof ke);
}

bool macEquals(const uint8_t *a, const uint8_t *b, uint32_t n) {
    uint8_t diff = 0;
    for (uint32_t i = 0; i < n; ++i) diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

int32_t keyLengthOf(int32_t keytype) { return keytype == kAes128 ? 16 : keytype == kAes256 ? 32 : 0; }

}  // namespace

uint32_t sizeAes(uint32_t n) { return n + kConfounder + kMac; }

int32_t processAesKey(EncryptBlock *eb, Keyblock *key) {
    const uint32_t want = uint32_t(eb->crypto_entry->key_length);
    if (key->length != want || key->contents == nullptr) return kBadKeySize;
    void *block = kvMalloc(kStateBlock);
    if (block == nullptr) return kOutOfMemory;
    auto *s = new (stateIn(block)) AesState;
    s->keyLength = want;
    s->baseEcb.init(std::span<const uint8_t>(key->contents, want), true);
    finishAesKey(eb);
    eb->key = key;
    eb->priv = block;
    return kOk;
}

int32_t finishAesKey(EncryptBlock *eb) {
    if (AesState *s = stateOf(eb)) {
        s->~AesState();
        secureZero(eb->priv, kStateBlock);
        kvFree(eb->priv);
        eb->priv = nullptr;
    }
    return kOk;
}

int32_t encryptAes(EncryptBlock *eb, int32_t usage, uint32_t n, const uint8_t *in, uint8_t *out) {
    AesState *s = stateOf(eb);
    if (s == nullptr) return kBadKeySize;
    if (n > UINT32_MAX - kConfounder - kMac) return kInvalidArgument;
    keysFor(*s, usage, false);
    const uint32_t plainLength = kConfounder + n;
    if (n != 0) std::memmove(out + kConfounder, in, n);  // out may be in
    if (!systemRandom(std::span<uint8_t>(out, kConfounder))) {
        secureZero(out, plainLength);
        return kSystemFailure;
    }
    s->integrity.mac({std::span<const uint8_t>(out, plainLength)}, std::span<uint8_t>(out + plainLength, kMac));
    ctsEncrypt(s->encryptor, out, plainLength);
    return kOk;
}

int32_t decryptAes(EncryptBlock *eb, int32_t usage, uint32_t length, const uint8_t *in, uint8_t *out) {
    AesState *s = stateOf(eb);
    if (s == nullptr) return kBadKeySize;
    if (length < kConfounder + kMac) return kBadKeySize;
    keysFor(*s, usage, true);
    const uint32_t plainLength = length - kMac;
    const uint32_t dataLength = plainLength - kConfounder;
    // Opened straight into out when it is in itself or apart from it; a
    // buffer that overlaps in any other way gets a private copy of in.
    const bool inPlace = out == in;
    const auto at = [](const uint8_t *p) { return reinterpret_cast<std::uintptr_t>(p); };
    const bool apart = at(out) + length <= at(in) || at(in) + length <= at(out);
    uint8_t *copy = nullptr;
    if (!inPlace && !apart) {
        copy = static_cast<uint8_t *>(kvMalloc(length));
        if (copy == nullptr) return kOutOfMemory;
        std::memcpy(copy, in, length);
        in = copy;
    }
    uint8_t received[kMac], confounder[kConfounder], mac[kMac];
    std::memcpy(received, in + plainLength, kMac);
    // In place the data lands a block in and moves to the start after.
    uint8_t *const data = inPlace ? out + kConfounder : out;
    ctsDecrypt(s->decryptor, in, plainLength, confounder, data);
    s->integrity.mac({std::span<const uint8_t>(confounder, kConfounder), std::span<const uint8_t>(data, dataLength)},
                     mac);
    const bool ok = macEquals(mac, received, kMac);
    secureZero(confounder, sizeof confounder);
    if (copy != nullptr) {
        secureZero(copy, length);
        kvFree(copy);
    }
    if (!ok) {
        secureZero(out, length);
        return kIntegrityFailed;
    }
    if (inPlace) std::memmove(out, data, dataLength);
    // What follows the plaintext is cleared.
    secureZero(out + dataLength, length - dataLength);
    return kOk;
}

int32_t encryptAesPlain(EncryptBlock *eb, uint32_t n, const uint8_t *in, uint8_t *out, const uint8_t *) {
    return encryptAes(eb, 0, n, in, out);
}

int32_t decryptAesPlain(EncryptBlock *eb, uint32_t n, const uint8_t *in, uint8_t *out, const uint8_t *) {
    return decryptAes(eb, 0, n, in, out);
}

int32_t initAesRandomKey(EncryptBlock *eb, const Keyblock *key, RandomKeySeed *seed) {
    if (seed == nullptr || key == nullptr) return kInvalidArgument;
    *seed = nullptr;
    if (key->keytype != eb->crypto_entry->key_type) return kBadType;
    // The kernel's generator makes every key; the seed is kept only so that
    // the three random-key calls stay the same for every type.
    auto *s = static_cast<uint8_t *>(kvMalloc(8));
    if (s == nullptr) return kOutOfMemory;
    *seed = s;
    return kOk;
}

int32_t aesRandomKey(EncryptBlock *eb, RandomKeySeed seed, Keyblock **out) {
    if (out == nullptr) return kInvalidArgument;
    *out = nullptr;
    if (seed == nullptr) return kInvalidArgument;
    Keyblock *key = nullptr;
    const auto length = uint32_t(eb->crypto_entry->key_length);
    if (int32_t rc = kvKeyblockAlloc(&key, length); rc != kOk) return rc;
    key->keytype = eb->crypto_entry->key_type;
    if (!systemRandom(std::span<uint8_t>(key->contents, length))) {
        kvKeyblockFree(key);
        return kSystemFailure;
    }
    *out = key;
    return kOk;
}

int32_t aesStringToKey(int32_t keytype, Keyblock **out, uint32_t password_length, const void *password,
                       uint32_t salt_length, const void *salt, uint32_t params_length, const void *params) {
    if (out == nullptr || (password == nullptr && password_length != 0) || (salt == nullptr && salt_length != 0))
        return kInvalidArgument;
    const int32_t keyLength = keyLengthOf(keytype);
    if (keyLength == 0) return kUnsupportedKeyType;
    uint32_t iterations = kDefaultIterations;
    if (params_length != 0) {
        if (params_length != 4 || params == nullptr) return kUnsupportedKeyType;
        const auto *p = static_cast<const uint8_t *>(params);
        iterations = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        if (iterations == 0 || iterations > kMaxIterations) return kUnsupportedKeyType;
    }
    const bool fresh = *out == nullptr;
    if (fresh) {
        if (int32_t rc = kvKeyblockAlloc(out, 0); rc != kOk) return rc;
    } else if ((*out)->contents != nullptr) {
        secureZero((*out)->contents, (*out)->length);
        kvFree((*out)->contents);
        (*out)->contents = nullptr;
    }
    Keyblock *key = *out;
    key->keytype = keytype;
    key->length = uint32_t(keyLength);
    key->contents = static_cast<uint8_t *>(kvMalloc(uint32_t(keyLength)));
    if (key->contents == nullptr) {
        key->length = 0;
        if (fresh) {
            kvKeyblockFree(key);
            *out = nullptr;
        }
        return kOutOfMemory;
    }
    uint8_t tkey[32];
    static const uint8_t kEmpty = 0;
    pbkdf2_hmac_sha1(password_length, password != nullptr ? static_cast<const uint8_t *>(password) : &kEmpty,
                     iterations, salt_length, salt != nullptr ? static_cast<const uint8_t *>(salt) : &kEmpty,
                     size_t(keyLength), tkey);
    AesCipher ecb;
    static const uint8_t kKerberos[] = {'k', 'e', 'r', 'b', 'e', 'r', 'o', 's'};
    ecb.init(std::span<const uint8_t>(tkey, size_t(keyLength)), true);
    deriveKey(ecb, kKerberos, std::span<uint8_t>(key->contents, size_t(keyLength)));
    secureZero(tkey, sizeof tkey);
    return kOk;
}

int32_t aesStringToKeyDefault(int32_t keytype, Keyblock **out, uint32_t password_length, const void *password,
                              uint32_t salt_length, const void *salt) {
    return aesStringToKey(keytype, out, password_length, password, salt_length, salt, 0, nullptr);
}

int32_t sumHmacSha1Aes(int32_t usage, uint32_t length, const uint8_t *input, uint32_t seed_length,
                       const uint8_t *seed, Checksum *out) {
    const uint32_t want = out->checksum_type == 15 ? 16 : out->checksum_type == 16 ? 32 : 0;
    if (want == 0) return kBadType;
    if (seed_length != want || seed == nullptr) return kBadKeySize;
    AesCipher ecb;
    ecb.init(std::span<const uint8_t>(seed, want), true);
    uint8_t constant[5];
    usageConstant(usage, 0x99, constant);
    uint8_t kc[32];
    deriveKey(ecb, constant, std::span<uint8_t>(kc, want));
    HmacSha1 hmac;
    hmac.init(std::span<const uint8_t>(kc, want));
    secureZero(kc, sizeof kc);
    hmac.mac({std::span<const uint8_t>(input, length)}, std::span<uint8_t>(out->contents, kMac));
    return kOk;
}

int32_t sumHmacSha1AesPlain(uint32_t length, const uint8_t *input, uint32_t seed_length, const uint8_t *seed,
                            Checksum *out) {
    return sumHmacSha1Aes(0, length, input, seed_length, seed, out);
}

}  // namespace kavtec::crypto
