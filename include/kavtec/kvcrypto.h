/*
 * kvcrypto.h - the cryptographic library's C interface.
 *
 * The library exports numbered entry points 2..49; on Linux each is also an
 * ordinary named C function, and kvCryptoOrdinal(n) returns the entry of
 * ordinal n so that binding by number stays possible.
 *
 * All functions return a status (0 = success, otherwise a code of the shared
 * error table: 101 out of memory, 110 bad key or length, 111 integrity check
 * failed, 112 unknown type, 113 invalid argument, 116 unsupported key type)
 * unless stated otherwise. Lengths are unsigned 32-bit byte counts.
 *
 * Memory: every block handed out by kvMalloc/kvRealloc is a guarded block
 * (4-byte size, markers 0x01 0x73, data, trailer 0x65 0x65) and is released
 * with kvFree. The data starts 6 bytes into the C-runtime block, so it is only
 * 2-byte aligned: keep packed records in it, or copy wider values in and out
 * with memcpy.
 *
 * Randomness (kvRandomBytes, confounders, random-key seeds) comes from the
 * kernel's generator (getrandom), never from the clock.
 */
#ifndef KAVTEC_KVCRYPTO_H
#define KAVTEC_KVCRYPTO_H

#include <stddef.h>
#include <stdint.h>

#if defined(KVCRYPTO_BUILD)
#define KVCRYPTO_API __attribute__((visibility("default")))
#else
#define KVCRYPTO_API
#endif
/* Every export promises not to throw: C++ callers see noexcept, C sees
 * nothing. */
#ifdef __cplusplus
#define KVCRYPTO_NOEXCEPT noexcept
#else
#define KVCRYPTO_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* A key: type (1 = DES), length in bytes, owned contents. */
typedef struct Keyblock {
    int32_t keytype;
    uint32_t length;
    uint8_t *contents;
} Keyblock;

/* A checksum: type, length in bytes, owned contents. */
typedef struct Checksum {
    int32_t checksum_type;
    uint32_t length;
    uint8_t *contents;
} Checksum;

struct CryptoSystemEntry;

/* Caller-owned state of one use of an encryption type. */
typedef struct EncryptBlock {
    const struct CryptoSystemEntry *crypto_entry; /* row of the type, set by kvUseEtype */
    int32_t etype;                                /* the type number */
    Keyblock *key;                                /* borrowed, set by kvProcessKey */
    void *priv;                                   /* owned DES schedule, set by kvProcessKey */
} EncryptBlock;

#pragma pack(pop)

/* The DES key schedule: sixteen round keys; layout private to the library. */
typedef struct kvDesKeySchedule {
    uint32_t round_keys[32];
} kvDesKeySchedule;

/* Digest context of MD4 and MD5: bit count (low word first), the four
 * chaining words and a 64-byte input buffer. */
typedef struct kvDigestContext {
    uint32_t bit_count[2];
    uint32_t state[4];
    uint8_t buffer[64];
} kvDigestContext;
typedef kvDigestContext kvMD4Context;
typedef kvDigestContext kvMD5Context;

/* The random-key seed: an 8-byte block from kvMalloc. */
typedef uint8_t *RandomKeySeed;

/* Replaceable message hook of the allocator ("Memory Compromized" boxes).
 * The default writes one line to stderr. caption is "kvRealloc" or "kvFree". */
typedef void (*kvMessageHook)(const char *text, const char *caption);
KVCRYPTO_API kvMessageHook kvSetMessageHook(kvMessageHook hook) KVCRYPTO_NOEXCEPT; /* returns the previous hook; null restores the default */

/* Entry of ordinal n (2..49), or null. */
KVCRYPTO_API void *kvCryptoOrdinal(int n) KVCRYPTO_NOEXCEPT;

/*  2 */ KVCRYPTO_API uint32_t kvCryptoVersion(uint32_t length, char *buffer) KVCRYPTO_NOEXCEPT;
/*  4 */ KVCRYPTO_API void *kvMalloc(uint32_t n) KVCRYPTO_NOEXCEPT;
/*  5 */ KVCRYPTO_API void *kvRealloc(void *p, uint32_t n) KVCRYPTO_NOEXCEPT;
/*  6 */ KVCRYPTO_API void kvFree(void *p) KVCRYPTO_NOEXCEPT;
/*  7 */ KVCRYPTO_API void kvMD5(uint32_t length, const void *data, uint8_t out[16]) KVCRYPTO_NOEXCEPT;
/*  8 */ KVCRYPTO_API void kvMD4(uint32_t length, const void *data, uint8_t out[16]) KVCRYPTO_NOEXCEPT;
/*  9 */ KVCRYPTO_API void kvMD5Init(kvMD5Context *ctx) KVCRYPTO_NOEXCEPT;
/* 10 */ KVCRYPTO_API void kvMD5Update(kvMD5Context *ctx, uint32_t length, const void *data) KVCRYPTO_NOEXCEPT;
/* 11 */ KVCRYPTO_API void kvMD5Final(kvMD5Context *ctx, uint8_t out[16]) KVCRYPTO_NOEXCEPT;
/* 12 */ KVCRYPTO_API void kvMD4Init(kvMD4Context *ctx) KVCRYPTO_NOEXCEPT;
/* 13 */ KVCRYPTO_API void kvMD4Update(kvMD4Context *ctx, uint32_t length, const void *data) KVCRYPTO_NOEXCEPT;
/* 14 */ KVCRYPTO_API void kvMD4Final(kvMD4Context *ctx, uint8_t out[16]) KVCRYPTO_NOEXCEPT;
/* 15 */ KVCRYPTO_API int32_t kvDesKeySched(const uint8_t key[8], kvDesKeySchedule *schedule) KVCRYPTO_NOEXCEPT;
/* 16 */ KVCRYPTO_API int32_t kvDesIsWeakKey(const uint8_t key[8]) KVCRYPTO_NOEXCEPT;
/* 17 */ KVCRYPTO_API void kvDesEncryptBlock(const kvDesKeySchedule *schedule, const uint8_t in[8], uint8_t out[8]) KVCRYPTO_NOEXCEPT;
/* 18 */ KVCRYPTO_API void kvDesDecryptBlock(const kvDesKeySchedule *schedule, const uint8_t in[8], uint8_t out[8]) KVCRYPTO_NOEXCEPT;
/* 19 */ KVCRYPTO_API void kvDesEcbEncrypt(const kvDesKeySchedule *schedule, uint32_t length, const uint8_t *in, uint8_t *out) KVCRYPTO_NOEXCEPT;
/* 20 */ KVCRYPTO_API void kvDesEcbDecrypt(const kvDesKeySchedule *schedule, uint32_t length, const uint8_t *in, uint8_t *out) KVCRYPTO_NOEXCEPT;
/* 21 */ KVCRYPTO_API void kvDesCbcEncrypt(const kvDesKeySchedule *schedule, uint32_t length, const uint8_t *in, uint8_t chain[8], uint8_t *out) KVCRYPTO_NOEXCEPT;
/* 22 */ KVCRYPTO_API void kvDesCbcDecrypt(const kvDesKeySchedule *schedule, uint32_t length, const uint8_t *in, uint8_t chain[8], uint8_t *out) KVCRYPTO_NOEXCEPT;
/* 23 */ KVCRYPTO_API int32_t kvKeyblockAlloc(Keyblock **out, uint32_t length) KVCRYPTO_NOEXCEPT;
/* 24 */ KVCRYPTO_API void kvKeyblockFree(Keyblock *keyblock) KVCRYPTO_NOEXCEPT;
/* 25 */ KVCRYPTO_API int32_t kvKeyblockCopyContents(const Keyblock *from, Keyblock *to) KVCRYPTO_NOEXCEPT;
/* 26 */ KVCRYPTO_API int32_t kvKeyblockCopy(const Keyblock *from, Keyblock **out) KVCRYPTO_NOEXCEPT;
/* 27 */ KVCRYPTO_API void kvChecksumFree(Checksum *checksum) KVCRYPTO_NOEXCEPT;
/* 28 */ KVCRYPTO_API int32_t kvValidEtype(int32_t etype) KVCRYPTO_NOEXCEPT;
/* 29 */ KVCRYPTO_API int32_t kvUseEtype(int32_t etype, EncryptBlock *eb) KVCRYPTO_NOEXCEPT;
/* 30 */ KVCRYPTO_API uint32_t kvEncryptSize(const EncryptBlock *eb, uint32_t length) KVCRYPTO_NOEXCEPT;
/* 31, 32: chain is an optional 8-byte vector, only read. kvEncrypt's out
 * holds kvEncryptSize(length) bytes and may be the input buffer. kvDecrypt
 * writes the plaintext (then padding) to the start of out, which may be in;
 * 110 for a length that is not a multiple of 8 or below the type's minimum
 * (16 for type 1, 24 for types 2 and 3), 111 with out zero-filled when the
 * embedded checksum does not match. */
/* 31 */ KVCRYPTO_API int32_t kvEncrypt(EncryptBlock *eb, uint32_t length, const uint8_t *in, uint8_t *out, const uint8_t *chain) KVCRYPTO_NOEXCEPT;
/* 32 */ KVCRYPTO_API int32_t kvDecrypt(EncryptBlock *eb, uint32_t length, const uint8_t *in, uint8_t *out, const uint8_t *chain) KVCRYPTO_NOEXCEPT;
/* 33: 116 when the key's type belongs to another family than the bound
 * type (property C: the DES types share family 1; a key type outside the
 * table counts as DES). */
/* 33 */ KVCRYPTO_API int32_t kvProcessKey(EncryptBlock *eb, Keyblock *key) KVCRYPTO_NOEXCEPT;
/* 34 */ KVCRYPTO_API int32_t kvFinishKey(EncryptBlock *eb) KVCRYPTO_NOEXCEPT;
/* 35 */ KVCRYPTO_API int32_t kvInitRandomKey(EncryptBlock *eb, const Keyblock *key, RandomKeySeed *seed) KVCRYPTO_NOEXCEPT;
/* 36 */ KVCRYPTO_API int32_t kvRandomKey(EncryptBlock *eb, RandomKeySeed seed, Keyblock **out) KVCRYPTO_NOEXCEPT;
/* 37 */ KVCRYPTO_API int32_t kvFinishRandomKey(EncryptBlock *eb, RandomKeySeed *seed) KVCRYPTO_NOEXCEPT;
/* 38: the key of the password followed by the salt (salt may be null) for
 * the type, written into the caller's record: the keyblock becomes (the
 * type's key type, its key length, new contents); contents the record held
 * are wiped and released. Release the record with kvKeyblockFree. 112 for an
 * invalid encryption type, 113 for a null record; on failure the record
 * keeps null contents. */
/* 38 */ KVCRYPTO_API int32_t kvStringToKey(int32_t etype, Keyblock *out, uint32_t password_length, const void *password, uint32_t salt_length, const void *salt) KVCRYPTO_NOEXCEPT;
/* 39 */ KVCRYPTO_API int32_t kvEtypeBlockLength(int32_t etype) KVCRYPTO_NOEXCEPT;
/* 40 */ KVCRYPTO_API int32_t kvEtypeKeyLength(int32_t etype) KVCRYPTO_NOEXCEPT;
/* 41 */ KVCRYPTO_API int32_t kvEtypeKeyType(int32_t etype) KVCRYPTO_NOEXCEPT;
/* 42 */ KVCRYPTO_API int32_t kvEtypeProtoKeyType(int32_t etype) KVCRYPTO_NOEXCEPT;
/* 43 */ KVCRYPTO_API int32_t kvValidCksumtype(int32_t checksum_type) KVCRYPTO_NOEXCEPT;
/* 44 */ KVCRYPTO_API int32_t kvCalcChecksum(int32_t checksum_type, uint32_t length, const void *input, uint32_t seed_length, const void *seed, Checksum *out) KVCRYPTO_NOEXCEPT;
/* 45 */ KVCRYPTO_API int32_t kvCksumtypeQuery45(int32_t checksum_type) KVCRYPTO_NOEXCEPT;
/* 46 */ KVCRYPTO_API int32_t kvCksumtypeQuery46(int32_t checksum_type) KVCRYPTO_NOEXCEPT;
/* 47 */ KVCRYPTO_API int32_t kvCksumtypeQuery47(int32_t checksum_type) KVCRYPTO_NOEXCEPT;
/* 48: length random bytes, each with odd parity; 118 if the kernel's
 * generator fails. */
/* 48 */ KVCRYPTO_API int32_t kvRandomBytes(uint32_t length, uint8_t *buffer) KVCRYPTO_NOEXCEPT;
/* 49 */ KVCRYPTO_API int32_t kvChecksumCopy(const Checksum *from, Checksum **out) KVCRYPTO_NOEXCEPT;

/* Beyond the numbered entries: the AES types (17 aes128-cts-hmac-sha1-96,
 * 18 aes256-cts-hmac-sha1-96) and their checksum types (15, 16 hmac-sha1-96)
 * derive a key for every message from its key usage (the numbers of the
 * Kerberos messages: 1 encrypted timestamp, 3 AS reply, 7 TGS authenticator,
 * ...). These forms take it; for the DES types they are the plain calls and
 * the usage is ignored. The plain kvEncrypt, kvDecrypt and kvCalcChecksum
 * use usage 0 with the AES types. The AES types take no chaining vector
 * (their state is 16 bytes, the argument 8): every message starts from the
 * zero vector. Their keys have key type = etype and length 16 or 32.
 * kvDecrypt of an AES type leaves the plaintext at the start of out
 * (length - 28 bytes) and zeros after it; 110 below 28 bytes. out may be in
 * (the message is opened in place) or any buffer of length bytes. */
KVCRYPTO_API int32_t kvEncryptUsage(EncryptBlock *eb, int32_t usage, uint32_t length, const uint8_t *in, uint8_t *out, const uint8_t *chain) KVCRYPTO_NOEXCEPT;
KVCRYPTO_API int32_t kvDecryptUsage(EncryptBlock *eb, int32_t usage, uint32_t length, const uint8_t *in, uint8_t *out, const uint8_t *chain) KVCRYPTO_NOEXCEPT;
KVCRYPTO_API int32_t kvCalcChecksumUsage(int32_t checksum_type, int32_t usage, uint32_t length, const void *input, uint32_t seed_length, const void *seed, Checksum *out) KVCRYPTO_NOEXCEPT;
/* kvStringToKey with the salt's string-to-key parameters (for AES the
 * PBKDF2 iteration count, 4 bytes most significant first; none = 4096;
 * 116 for 0, above 2^24, or parameters of another form). The DES types take
 * none (116 when some are given). */
KVCRYPTO_API int32_t kvStringToKeyParams(int32_t etype, Keyblock **out, uint32_t password_length, const void *password, uint32_t salt_length, const void *salt, uint32_t params_length, const void *params) KVCRYPTO_NOEXCEPT;

/* SHA-256 (FIPS 180-4) and HMAC-SHA-256 (RFC 2104), beyond the numbered
 * entries; the suite names its shared objects with them. The context holds
 * the eight chaining words, the byte count and a 64-byte input buffer;
 * kvSha256Final wipes it, as kvHmacSha256 wipes every copy of the key. A null
 * data pointer counts as no bytes. */
typedef struct kvSha256Context {
    uint32_t state[8];
    uint64_t length; /* bytes so far */
    uint32_t used;   /* bytes waiting in buffer */
    uint8_t buffer[64];
} kvSha256Context;
KVCRYPTO_API void kvSha256Init(kvSha256Context *ctx) KVCRYPTO_NOEXCEPT;
KVCRYPTO_API void kvSha256Update(kvSha256Context *ctx, uint32_t length, const void *data) KVCRYPTO_NOEXCEPT;
KVCRYPTO_API void kvSha256Final(kvSha256Context *ctx, uint8_t out[32]) KVCRYPTO_NOEXCEPT;
KVCRYPTO_API void kvSha256(uint32_t length, const void *data, uint8_t out[32]) KVCRYPTO_NOEXCEPT;
KVCRYPTO_API void kvHmacSha256(uint32_t key_length, const void *key, uint32_t length, const void *data, uint8_t out[32]) KVCRYPTO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
