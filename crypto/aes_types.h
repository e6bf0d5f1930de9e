// The AES encryption types aes128-cts-hmac-sha1-96 (17) and
// aes256-cts-hmac-sha1-96 (18), their checksum types (15, 16) and their
// PBKDF2 string-to-key: rows of the two tables, built on GNU Nettle.
//
// Sealed form: AES-CBC with ciphertext stealing (the last two blocks
// swapped) over a 16-byte confounder and the plaintext, under the key
// derived for the message's key usage, followed by the first 12 bytes of
// HMAC-SHA1 of the same plaintext under the usage's integrity key. The
// chaining-vector argument of the table's 8-byte interface cannot carry an
// AES state and is not used: every message starts from the zero vector.
#pragma once

#include <kavtec/kvcrypto.h>

#include <cstdint>

namespace kavtec::crypto {

inline constexpr int32_t kAes128 = 17;
inline constexpr int32_t kAes256 = 18;

uint32_t sizeAes(uint32_t n);
int32_t processAesKey(EncryptBlock *eb, Keyblock *key);
int32_t finishAesKey(EncryptBlock *eb);
int32_t encryptAes(EncryptBlock *eb, int32_t usage, uint32_t n, const uint8_t *in, uint8_t *out);
int32_t decryptAes(EncryptBlock *eb, int32_t usage, uint32_t n, const uint8_t *in, uint8_t *out);
// The table's usage-less forms: key usage 0.
int32_t encryptAesPlain(EncryptBlock *eb, uint32_t n, const uint8_t *in, uint8_t *out, const uint8_t *chain);
int32_t decryptAesPlain(EncryptBlock *eb, uint32_t n, const uint8_t *in, uint8_t *out, const uint8_t *chain);

int32_t initAesRandomKey(EncryptBlock *eb, const Keyblock *key, RandomKeySeed *seed);
int32_t aesRandomKey(EncryptBlock *eb, RandomKeySeed seed, Keyblock **out);

// PBKDF2-HMAC-SHA1 of password and salt with the iteration count of params
// (4 bytes, most significant first; none means 4096), then DK(key,
// "kerberos"). keytype 17 or 18 names the size; 116 for any other, and for
// an iteration count of 0 or above 2^24 (a KDC may not make us spin).
int32_t aesStringToKey(int32_t keytype, Keyblock **out, uint32_t password_length, const void *password,
                       uint32_t salt_length, const void *salt, uint32_t params_length, const void *params);
int32_t aesStringToKeyDefault(int32_t keytype, Keyblock **out, uint32_t password_length, const void *password,
                              uint32_t salt_length, const void *salt);

// hmac-sha1-96-aes128 (15) and -aes256 (16): HMAC-SHA1 under DK(key, usage
// | 0x99), 12 bytes. The seed is the 16- or 32-byte key (110 otherwise).
int32_t sumHmacSha1Aes(int32_t usage, uint32_t length, const uint8_t *input, uint32_t seed_length,
                       const uint8_t *seed, Checksum *out);
int32_t sumHmacSha1AesPlain(uint32_t length, const uint8_t *input, uint32_t seed_length, const uint8_t *seed,
                            Checksum *out);

}  // namespace kavtec::crypto
