// The encryption and checksum layer of the exchanges: sealing a DER
// encoding into an EncryptedData, opening one back into a record, request
// checksums, keys from passwords, and random keys and sequence numbers
// derived from a key. Everything goes through the crypto library's tables.
#pragma once

#include "krb5/asn1/der.h"

#include <kavtec/kvkrb5.h>

#include <cstdint>
#include <span>
#include <vector>

namespace kavtec::krb5::proto {

enum SealCode : int32_t {
    kNoMemory = K5_E_NO_MEMORY,
    kUnsupportedEtype = K5_E_UNSUPPORTED_ENCTYPE,
    kUnsupportedKeytype = K5_E_UNSUPPORTED_KEYTYPE,
    kNoKeytabEntry = K5_E_KT_NOT_FOUND,
};

// Key usages of the messages (RFC 4120): the AES types derive a key for
// each, so sealing and opening a message name its usage. The DES types
// ignore it.
enum KeyUsage : int32_t {
    kUsageEncTimestamp = 1,    // PA-ENC-TIMESTAMP, client key
    kUsageTicket = 2,          // a ticket's enc-part, the service key
    kUsageAsRep = 3,           // AS-REP enc-part, client key
    kUsageTgsAuthData = 4,     // TGS-REQ enc-authorization-data, TGT session key
    kUsageTgsReqChecksum = 6,  // TGS-REQ authenticator checksum, TGT session key
    kUsageTgsAuthenticator = 7,
    kUsageTgsRep = 8,          // TGS-REP enc-part, TGT session key
    kUsageTgsRepSubkey = 9,
    kUsageApReqChecksum = 10,  // AP-REQ authenticator checksum, session key
    kUsageApReqAuthenticator = 11,
    kUsageApRep = 12,
    kUsageKrbPriv = 13,
    kUsageKrbSafeChecksum = 15,
};

// Wipes a byte range in a way the compiler keeps.
void wipe(void *data, size_t length);

// Seals plain with key under etype (no chaining vector when ivec is null:
// the key for des-cbc-crc, the zero vector for des-cbc-md4 and -md5):
// out becomes (etype, kvno 0, ciphertext) with a new kvMalloc'd ciphertext.
// The caller checks etype where it must answer 125; an invalid one here
// gives the crypto library's 112.
int32_t seal(std::span<const uint8_t> plain, int32_t etype, Keyblock *key, const uint8_t *ivec, EncryptedData &out,
             int32_t usage);

template <class T>
using Decoder = int32_t (*)(der::Bytes, T **, der::DecodeError *);

inline constexpr int32_t kRawDes = 4;

// Decrypts in with key into a new kvMalloc'd plaintext of in.length bytes
// (release it with releasePlain, which wipes it). 125 for an etype outside
// the table or raw DES (4), 116 for a key of another family than the etype
// (an AES key under a DES type), 110 / 111 from decryption (111: wrong key
// or tampered).
int32_t decrypt(const EncryptedData &in, Keyblock *key, const uint8_t *ivec, uint8_t **plain, int32_t usage);
void releasePlain(uint8_t *plain, size_t length);

// Decrypts in with key and decodes T from the whole plaintext (what follows
// the structure, the padding, is ignored); the plaintext is wiped and
// released whatever happens. decrypt's codes or the decoder's.
template <class T>
int32_t open(const EncryptedData &in, Keyblock *key, const uint8_t *ivec, Decoder<T> decode, T **out, int32_t usage)
{
    *out = nullptr;
    uint8_t *plain = nullptr;
    int32_t rc = decrypt(in, key, ivec, &plain, usage);
    if (rc != 0)
        return rc;
    rc = decode(der::Bytes(plain, size_t(in.length)), out, nullptr);
    releasePlain(plain, size_t(in.length));
    return rc;
}

// A checksum of type over data, keyed by key for the keyed types (the AES
// checksum types with the key derived for usage). out's contents are new
// and the caller's.
int32_t checksum(int32_t type, std::span<const uint8_t> data, const Keyblock *key, Checksum &out, int32_t usage);

// The checksum type a request checksum under key is made with: the
// configured type, except that with an AES key an unkeyed or DES-keyed
// type gives way to the key's own hmac-sha1-96 type (15 or 16), which is
// what a KDC without weak crypto accepts.
int32_t checksumTypeFor(int32_t configured, const Keyblock *key);

// The key of a password for etype and salt (125 for an invalid etype), with
// the KDC's string-to-key parameters when it sent some (ETYPE-INFO2).
// *out is a new keyblock (kvKeyblockFree wipes it).
int32_t passwordToKey(int32_t etype, std::span<const uint8_t> password, std::span<const uint8_t> salt, Keyblock **out,
                      std::span<const uint8_t> params = {});

// The keys one exchange makes from its password: each is derived once per
// etype, salt and string-to-key parameters (PBKDF2 costs milliseconds) and
// reused, and all are wiped when the holder goes.
class PasswordKeys {
public:
    explicit PasswordKeys(std::span<const uint8_t> password) : password_(password) {}
    // Keys given as they are (a key table's), at most one per etype: key()
    // hands out the one of the etype asked for whatever the salt, and 150
    // when there is none.
    explicit PasswordKeys(std::span<const Keyblock *const> given) : given_(given) {}
    PasswordKeys(const PasswordKeys &) = delete;
    PasswordKeys &operator=(const PasswordKeys &) = delete;
    ~PasswordKeys();
    // As passwordToKey; *out is a new keyblock of the caller's.
    int32_t key(int32_t etype, std::span<const uint8_t> salt, Keyblock **out, std::span<const uint8_t> params = {});

private:
    struct Made {
        int32_t etype;
        std::vector<uint8_t> salt, params;
        Keyblock *key;
    };
    std::span<const uint8_t> password_;
    std::span<const Keyblock *const> given_;
    std::vector<Made> made_;
};

// The default salt of a principal: the realm followed by every component,
// no separators. Empty for null.
std::vector<uint8_t> defaultSalt(const Principal *principal);

// A new random key of key's type (126 when that type is no valid etype).
int32_t randomKeyFrom(const Keyblock *key, Keyblock **out);
// A random 32-bit sequence number from a fresh random key of key's type.
int32_t randomSequenceNumber(const Keyblock *key, int32_t *out);

} // namespace kavtec::krb5::proto
