// The two dispatch tables of the library: one row per encryption type and
// one per checksum type. They are the only place that knows every algorithm;
// an algorithm is added as a file of operations plus a row.
#pragma once

#include <kavtec/kvcrypto.h>
#include <kavtec/kvkrb5_status.h>

#include <cstdint>

// One encryption type; the field order is part of the library's interface.
struct CryptoSystemEntry {
    uint32_t (*encrypt_size)(uint32_t plaintext_length);
    int32_t (*encrypt)(EncryptBlock *eb, uint32_t length, const uint8_t *in, uint8_t *out, const uint8_t *chain);
    int32_t (*decrypt)(EncryptBlock *eb, uint32_t length, const uint8_t *in, uint8_t *out, const uint8_t *chain);
    int32_t (*process_key)(EncryptBlock *eb, Keyblock *key);
    int32_t (*finish_key)(EncryptBlock *eb);
    int32_t (*init_random_key)(EncryptBlock *eb, const Keyblock *key, RandomKeySeed *seed);
    int32_t (*random_key)(EncryptBlock *eb, RandomKeySeed seed, Keyblock **out);
    int32_t (*finish_random_key)(EncryptBlock *eb, RandomKeySeed *seed);
    int32_t (*string_to_key)(int32_t keytype, Keyblock **out, uint32_t password_length, const void *password,
                             uint32_t salt_length, const void *salt);
    int32_t block_length;    // property A
    int32_t key_length;      // property B
    int32_t key_type;        // property C
    int32_t proto_key_type;  // property D
    int32_t reserved;
    // Beyond the fixed fields: the forms that take the message's key usage
    // and the salt's string-to-key parameters. Null where a type has no use
    // for them (the DES rows), which then fall back on the fields above.
    int32_t (*encrypt_usage)(EncryptBlock *eb, int32_t usage, uint32_t length, const uint8_t *in, uint8_t *out);
    int32_t (*decrypt_usage)(EncryptBlock *eb, int32_t usage, uint32_t length, const uint8_t *in, uint8_t *out);
    int32_t (*string_to_key_params)(int32_t keytype, Keyblock **out, uint32_t password_length, const void *password,
                                    uint32_t salt_length, const void *salt, uint32_t params_length,
                                    const void *params);
};

namespace kavtec::crypto {

// One checksum type: sum(input length, input, seed length, seed, record to fill).
struct ChecksumEntry {
    int32_t (*sum)(uint32_t length, const uint8_t *input, uint32_t seed_length, const uint8_t *seed, Checksum *out);
    uint32_t length;
    int32_t collision_proof;
    int32_t keyed;
    // The form that takes the key usage, for the types derived per usage.
    int32_t (*sum_usage)(int32_t usage, uint32_t length, const uint8_t *input, uint32_t seed_length,
                         const uint8_t *seed, Checksum *out) = nullptr;
};

// The row of a type, or null when the slot is out of range or empty.
const CryptoSystemEntry *etypeRow(int32_t etype);
const ChecksumEntry *checksumRow(int32_t checksum_type);

// Whether a key of keytype may be used under etype: both belong to one key
// family (property C). kvProcessKey refuses any other pairing with 116.
bool etypeAllowsKey(int32_t etype, int32_t keytype);

// Status codes that cross the interface.
enum Status : int32_t {
    kOk = 0,
    kOutOfMemory = K5_E_NO_MEMORY,
    kBadKeySize = K5_E_BAD_KEY_SIZE,
    kIntegrityFailed = K5_E_INTEGRITY_FAILED,
    kBadType = K5_E_BAD_CHECKSUM_TYPE,
    kInvalidArgument = K5_E_INVALID_ARGUMENT,
    kUnsupportedKeyType = K5_E_UNSUPPORTED_TYPE,
    kSystemFailure = K5_E_SYSTEM_FAILURE,
};

}  // namespace kavtec::crypto
