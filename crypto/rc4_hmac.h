// rc4-hmac (encryption type 23) and its checksum hmac-md5 (-138), RFC 4757:
// the types of Active Directory accounts that have no AES keys. The key is
// MD4 of the password in UTF-16LE (no salt). Sealed form: HMAC-MD5 of the
// confounder and plaintext under K1 = HMAC-MD5(key, usage number), then the
// confounder and plaintext in RC4 under HMAC-MD5(K1, that checksum). The
// type is weak (RC4, MD4 keys without salt): the library uses it only where
// the configuration allows weak crypto.
#pragma once

#include <kavtec/kvcrypto.h>

#include <cstdint>

namespace kavtec::crypto {

inline constexpr int32_t kRc4Hmac = 23;
inline constexpr int32_t kHmacMd5 = -138;

uint32_t sizeRc4Hmac(uint32_t n);
int32_t processRc4Key(EncryptBlock *eb, Keyblock *key);
int32_t finishRc4Key(EncryptBlock *eb);
int32_t encryptRc4Hmac(EncryptBlock *eb, int32_t usage, uint32_t n, const uint8_t *in, uint8_t *out);
int32_t decryptRc4Hmac(EncryptBlock *eb, int32_t usage, uint32_t length, const uint8_t *in, uint8_t *out);
int32_t encryptRc4HmacPlain(EncryptBlock *eb, uint32_t n, const uint8_t *in, uint8_t *out, const uint8_t *chain);
int32_t decryptRc4HmacPlain(EncryptBlock *eb, uint32_t n, const uint8_t *in, uint8_t *out, const uint8_t *chain);

// MD4 of the UTF-8 password turned into UTF-16LE; the salt is not used.
// 113 for a password that is not UTF-8.
int32_t rc4StringToKey(int32_t keytype, Keyblock **out, uint32_t password_length, const void *password,
                       uint32_t salt_length, const void *salt);
int32_t rc4StringToKeyParams(int32_t keytype, Keyblock **out, uint32_t password_length, const void *password,
                             uint32_t salt_length, const void *salt, uint32_t params_length, const void *params);

// hmac-md5: HMAC-MD5(HMAC-MD5(key, "signaturekey\0"), MD5(usage | data)),
// 16 bytes; the seed is the 16-byte key (110 otherwise).
int32_t sumHmacMd5(int32_t usage, uint32_t length, const uint8_t *input, uint32_t seed_length, const uint8_t *seed,
                   Checksum *out);
int32_t sumHmacMd5Plain(uint32_t length, const uint8_t *input, uint32_t seed_length, const uint8_t *seed,
                        Checksum *out);

}  // namespace kavtec::crypto
