// The encryption-type table (slot 0 is empty) and the ordinals
// that reach a row, directly or through an EncryptBlock bound by kvUseEtype.

#include "crypto/aes_types.h"
#include "crypto/encryption_types.h"
#include "crypto/random.h"
#include "crypto/rc4_hmac.h"
#include "crypto/string_to_key.h"
#include "crypto/tables.h"

namespace kavtec::crypto {
namespace {

constexpr CryptoSystemEntry row(uint32_t (*size)(uint32_t), decltype(CryptoSystemEntry::encrypt) encrypt,
                                decltype(CryptoSystemEntry::decrypt) decrypt, int32_t blockLength) {
    return CryptoSystemEntry{size,           encrypt,          decrypt,
                             processDesKey,  finishDesKey,     initDesRandomKey,
                             desRandomKey,   finishDesRandomKey, desStringToKey,
                             blockLength,    8,                1,
                             1,              0,                nullptr,
                             nullptr,        nullptr};
}

constexpr CryptoSystemEntry aesRow(int32_t etype, int32_t keyLength) {
    return CryptoSystemEntry{sizeAes,         encryptAesPlain,  decryptAesPlain,
                             processAesKey,   finishAesKey,     initAesRandomKey,
                             aesRandomKey,    finishDesRandomKey, aesStringToKeyDefault,
                             16,              keyLength,        etype,
                             etype,           0,                encryptAes,
                             decryptAes,      aesStringToKey};
}

constexpr CryptoSystemEntry kRc4HmacRow{sizeRc4Hmac,      encryptRc4HmacPlain, decryptRc4HmacPlain,
                                        processRc4Key,    finishRc4Key,        initAesRandomKey,
                                        aesRandomKey,     finishDesRandomKey,  rc4StringToKey,
                                        1,                16,                  kRc4Hmac,
                                        kRc4Hmac,         0,                   encryptRc4Hmac,
                                        decryptRc4Hmac,   rc4StringToKeyParams};

constexpr CryptoSystemEntry kDesCbcCrc = row(sizeDesCbcCrc, encryptDesCbcCrc, decryptDesCbcCrc, 12);
constexpr CryptoSystemEntry kDesCbcMd4 = row(sizeDesCbcDigest, encryptDesCbcMd4, decryptDesCbcMd4, 8);
constexpr CryptoSystemEntry kDesCbcMd5 = row(sizeDesCbcDigest, encryptDesCbcMd5, decryptDesCbcMd5, 8);
constexpr CryptoSystemEntry kDesCbcRaw = row(sizeDesCbcRaw, encryptDesCbcRaw, decryptDesCbcRaw, 8);

constexpr CryptoSystemEntry kAes128Cts = aesRow(kAes128, 16);
constexpr CryptoSystemEntry kAes256Cts = aesRow(kAes256, 32);

constexpr int32_t kEtypeSlots = 24;
constexpr const CryptoSystemEntry *kEtypeTable[kEtypeSlots] = {
    nullptr, &kDesCbcCrc, &kDesCbcMd4, &kDesCbcMd5, &kDesCbcRaw, nullptr, nullptr,     nullptr,     nullptr, nullptr,
    nullptr, nullptr,     nullptr,     nullptr,     nullptr,     nullptr, nullptr,     &kAes128Cts, &kAes256Cts,
    nullptr, nullptr,     nullptr,     nullptr,     &kRc4HmacRow};

}  // namespace

const CryptoSystemEntry *etypeRow(int32_t etype) {
    if (etype < 0 || etype >= kEtypeSlots) return nullptr;
    return kEtypeTable[etype];
}

}  // namespace kavtec::crypto

using namespace kavtec::crypto;

namespace {

const CryptoSystemEntry *rowOf(const EncryptBlock *eb) { return eb != nullptr ? eb->crypto_entry : nullptr; }

// The family of keys a type works with is its property C: 1 for the DES
// types, the type itself for the others. A key of a type outside the table
// (0 from kvKeyblockAlloc, before string-to-key names it) counts as DES, the
// one family the library had at first.
int32_t keyFamily(int32_t keytype) {
    const CryptoSystemEntry *r = etypeRow(keytype);
    return r != nullptr ? r->key_type : 1;
}

}  // namespace

bool kavtec::crypto::etypeAllowsKey(int32_t etype, int32_t keytype) {
    const CryptoSystemEntry *r = etypeRow(etype);
    return r != nullptr && r->key_type == keyFamily(keytype);
}

namespace {

}  // namespace

extern "C" {

KVCRYPTO_API int32_t kvValidEtype(int32_t etype) noexcept { return etypeRow(etype) != nullptr ? 1 : 0; }

KVCRYPTO_API int32_t kvUseEtype(int32_t etype, EncryptBlock *eb) noexcept {
    if (eb == nullptr) return kInvalidArgument;
    eb->crypto_entry = etypeRow(etype);
    if (eb->crypto_entry == nullptr) return kBadType;
    eb->etype = etype;
    return kOk;
}

KVCRYPTO_API uint32_t kvEncryptSize(const EncryptBlock *eb, uint32_t length) noexcept {
    const CryptoSystemEntry *r = rowOf(eb);
    return r != nullptr ? r->encrypt_size(length) : 0;
}

KVCRYPTO_API int32_t kvEncrypt(EncryptBlock *eb, uint32_t length, const uint8_t *in, uint8_t *out,
                               const uint8_t *chain) noexcept {
    const CryptoSystemEntry *r = rowOf(eb);
    return r != nullptr ? r->encrypt(eb, length, in, out, chain) : kBadType;
}

KVCRYPTO_API int32_t kvDecrypt(EncryptBlock *eb, uint32_t length, const uint8_t *in, uint8_t *out,
                               const uint8_t *chain) noexcept {
    const CryptoSystemEntry *r = rowOf(eb);
    return r != nullptr ? r->decrypt(eb, length, in, out, chain) : kBadType;
}

KVCRYPTO_API int32_t kvProcessKey(EncryptBlock *eb, Keyblock *key) noexcept {
    const CryptoSystemEntry *r = rowOf(eb);
    if (r == nullptr) return kBadType;
    if (key == nullptr) return kInvalidArgument;
    // A message's type must suit its key: a DES type never reads the first
    // bytes of an AES key as a DES key, nor an AES type a DES key.
    if (!etypeAllowsKey(eb->etype, key->keytype)) return kUnsupportedKeyType;
    return r->process_key(eb, key);
}

KVCRYPTO_API int32_t kvFinishKey(EncryptBlock *eb) noexcept {
    const CryptoSystemEntry *r = rowOf(eb);
    if (r == nullptr) return eb != nullptr ? finishDesKey(eb) : kOk;
    return r->finish_key(eb);
}

KVCRYPTO_API int32_t kvInitRandomKey(EncryptBlock *eb, const Keyblock *key, RandomKeySeed *seed) noexcept {
    const CryptoSystemEntry *r = rowOf(eb);
    return r != nullptr ? r->init_random_key(eb, key, seed) : kBadType;
}

KVCRYPTO_API int32_t kvRandomKey(EncryptBlock *eb, RandomKeySeed seed, Keyblock **out) noexcept {
    const CryptoSystemEntry *r = rowOf(eb);
    return r != nullptr ? r->random_key(eb, seed, out) : kBadType;
}

KVCRYPTO_API int32_t kvFinishRandomKey(EncryptBlock *eb, RandomKeySeed *seed) noexcept {
    const CryptoSystemEntry *r = rowOf(eb);
    return r != nullptr ? r->finish_random_key(eb, seed) : kBadType;
}

KVCRYPTO_API int32_t kvStringToKey(int32_t etype, Keyblock *out, uint32_t password_length, const void *password,
                                   uint32_t salt_length, const void *salt) noexcept {
    const CryptoSystemEntry *r = etypeRow(etype);
    if (r == nullptr) return kBadType;
    if (out == nullptr) return kInvalidArgument;
    // The table's operation fills a record it is handed.
    Keyblock *record = out;
    return r->string_to_key(r->key_type, &record, password_length, password, salt_length, salt);
}

KVCRYPTO_API int32_t kvStringToKeyParams(int32_t etype, Keyblock **out, uint32_t password_length,
                                         const void *password, uint32_t salt_length, const void *salt,
                                         uint32_t params_length, const void *params) noexcept {
    const CryptoSystemEntry *r = etypeRow(etype);
    if (r == nullptr) return kBadType;
    if (r->string_to_key_params == nullptr) {
        // The DES string-to-key has no parameters; a KDC that sends some
        // for it means another algorithm.
        if (params_length != 0) return kUnsupportedKeyType;
        return r->string_to_key(r->key_type, out, password_length, password, salt_length, salt);
    }
    return r->string_to_key_params(r->key_type, out, password_length, password, salt_length, salt, params_length,
                                   params);
}

KVCRYPTO_API int32_t kvEncryptUsage(EncryptBlock *eb, int32_t usage, uint32_t length, const uint8_t *in,
                                    uint8_t *out, const uint8_t *chain) noexcept {
    const CryptoSystemEntry *r = rowOf(eb);
    if (r == nullptr) return kBadType;
    return r->encrypt_usage != nullptr ? r->encrypt_usage(eb, usage, length, in, out)
                                       : r->encrypt(eb, length, in, out, chain);
}

KVCRYPTO_API int32_t kvDecryptUsage(EncryptBlock *eb, int32_t usage, uint32_t length, const uint8_t *in,
                                    uint8_t *out, const uint8_t *chain) noexcept {
    const CryptoSystemEntry *r = rowOf(eb);
    if (r == nullptr) return kBadType;
    return r->decrypt_usage != nullptr ? r->decrypt_usage(eb, usage, length, in, out)
                                       : r->decrypt(eb, length, in, out, chain);
}

KVCRYPTO_API int32_t kvEtypeBlockLength(int32_t etype) noexcept {
    const CryptoSystemEntry *r = etypeRow(etype);
    return r != nullptr ? r->block_length : 0;
}

KVCRYPTO_API int32_t kvEtypeKeyLength(int32_t etype) noexcept {
    const CryptoSystemEntry *r = etypeRow(etype);
    return r != nullptr ? r->key_length : 0;
}

KVCRYPTO_API int32_t kvEtypeKeyType(int32_t etype) noexcept {
    const CryptoSystemEntry *r = etypeRow(etype);
    return r != nullptr ? r->key_type : 0;
}

KVCRYPTO_API int32_t kvEtypeProtoKeyType(int32_t etype) noexcept {
    const CryptoSystemEntry *r = etypeRow(etype);
    return r != nullptr ? r->proto_key_type : 0;
}

}
