#include "krb5/proto/seal.h"

#include <kavtec/kvkrb5.h>

#include <algorithm>
#include <cstring>

namespace kavtec::krb5::proto {

void wipe(void *data, size_t length)
{
    if (!data || length == 0)
        return;
    volatile auto *p = static_cast<volatile uint8_t *>(data);
    for (size_t i = 0; i < length; ++i)
        p[i] = 0;
}

int32_t seal(std::span<const uint8_t> plain, int32_t etype, Keyblock *key, const uint8_t *ivec, EncryptedData &out,
             int32_t usage)
{
    out = EncryptedData{};
    EncryptBlock eb{};
    if (int32_t rc = kvUseEtype(etype, &eb); rc != 0)
        return rc;
    // Without a chaining vector of the caller, des-cbc-md4 and des-cbc-md5
    // are sealed with the zero vector every peer opens them with (the
    // crypto library's own default for md5 is the key, which only this
    // library's decrypt, with its zero-vector retry, would accept).
    static const uint8_t kZeroVector[8] = {};
    if (!ivec && (etype == 2 || etype == 3))
        ivec = kZeroVector;
    const uint32_t length = kvEncryptSize(&eb, uint32_t(plain.size()));
    auto *cipher = static_cast<uint8_t *>(kvMalloc(length ? length : 1));
    if (!cipher)
        return kNoMemory;
    int32_t rc = kvProcessKey(&eb, key);
    if (rc == 0)
        rc = kvEncryptUsage(&eb, usage, uint32_t(plain.size()), plain.data(), cipher, ivec);
    kvFinishKey(&eb);
    if (rc != 0) {
        wipe(cipher, length);
        kvFree(cipher);
        return rc;
    }
    out.etype = etype;
    out.kvno = 0;
    out.length = int32_t(length);
    out.ciphertext = cipher;
    return 0;
}

int32_t decrypt(const EncryptedData &in, Keyblock *key, const uint8_t *ivec, uint8_t **out, int32_t usage)
{
    *out = nullptr;
    // Raw DES carries neither confounder nor checksum: no message of the
    // protocol is read in it.
    if (!kvValidEtype(in.etype) || in.etype == kRawDes)
        return kUnsupportedEtype;
    if (in.length <= 0 || !in.ciphertext)
        return K5_E_BAD_KEY_SIZE;
    const uint32_t length = uint32_t(in.length);
    auto *plain = static_cast<uint8_t *>(kvMalloc(length));
    if (!plain)
        return kNoMemory;
    EncryptBlock eb{};
    int32_t rc = kvUseEtype(in.etype, &eb);
    if (rc == 0) {
        rc = kvProcessKey(&eb, key);
        // Peers seal des-cbc-md4 and -md5 with the zero vector: try it first,
        // then the crypto library's own default (which retries with zero).
        static const uint8_t kZeroVector[8] = {};
        if (rc == 0 && !ivec && (in.etype == 2 || in.etype == 3))
            rc = kvDecryptUsage(&eb, usage, length, in.ciphertext, plain, kZeroVector) == 0 ? 0 : -1;
        else if (rc == 0)
            rc = -1;
        if (rc == -1)
            rc = kvDecryptUsage(&eb, usage, length, in.ciphertext, plain, ivec);
        kvFinishKey(&eb);
    }
    if (rc != 0) {
        releasePlain(plain, length);
        return rc;
    }
    *out = plain;
    return 0;
}

void releasePlain(uint8_t *plain, size_t length)
{
    wipe(plain, length);
    kvFree(plain);
}

int32_t checksum(int32_t type, std::span<const uint8_t> data, const Keyblock *key, Checksum &out, int32_t usage)
{
    out = Checksum{};
    int32_t rc = kvCalcChecksumUsage(type, usage, uint32_t(data.size()), data.data(), key ? key->length : 0,
                                     key ? key->contents : nullptr, &out);
    if (rc != 0 && out.contents) {
        kvFree(out.contents);
        out = Checksum{};
    }
    return rc;
}

int32_t checksumTypeFor(int32_t configured, const Keyblock *key)
{
    // 32771 carries application data untouched and stays what it is. An
    // rc4-hmac key gives its own keyed type, hmac-md5 (RFC 4757).
    if (!key || configured == 32771)
        return configured;
    if (key->keytype == 23)
        return -138;
    if (key->keytype != 17 && key->keytype != 18)
        return configured;
    return key->keytype == 17 ? 15 : 16;
}

int32_t passwordToKey(int32_t etype, std::span<const uint8_t> password, std::span<const uint8_t> salt, Keyblock **out,
                      std::span<const uint8_t> params)
{
    *out = nullptr;
    if (!kvValidEtype(etype))
        return kUnsupportedEtype;
    Keyblock *key = nullptr;
    if (int32_t rc = kvKeyblockAlloc(&key, 0); rc != 0)
        return rc;
    int32_t rc = kvStringToKeyParams(etype, &key, uint32_t(password.size()), password.data(), uint32_t(salt.size()),
                                     salt.data(), uint32_t(params.size()), params.data());
    if (rc != 0) {
        kvKeyblockFree(key);
        return rc;
    }
    *out = key;
    return 0;
}

PasswordKeys::~PasswordKeys()
{
    for (Made &m : made_) {
        kvKeyblockFree(m.key);
        wipe(m.salt.data(), m.salt.size());
    }
}

int32_t PasswordKeys::key(int32_t etype, std::span<const uint8_t> salt, Keyblock **out,
                          std::span<const uint8_t> params)
{
    *out = nullptr;
    if (!given_.empty()) {
        for (const Keyblock *k : given_)
            if (k && k->keytype == etype)
                return kvKeyblockCopy(k, out) == 0 ? 0 : kNoMemory;
        return kNoKeytabEntry;
    }
    auto same = [](const std::vector<uint8_t> &a, std::span<const uint8_t> b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    };
    // No parameters mean the type's default ones: for AES 4096 rounds, which
    // a KDC may name in one message and leave out in the next.
    static const uint8_t kAesDefault[4] = {0, 0, 0x10, 0};
    const std::span<const uint8_t> given =
        params.empty() && (etype == 17 || etype == 18) ? std::span<const uint8_t>(kAesDefault) : params;
    const Made *found = nullptr;
    for (const Made &m : made_)
        if (m.etype == etype && same(m.salt, salt) && same(m.params, given))
            found = &m;
    if (!found) {
        Keyblock *key = nullptr;
        if (int32_t rc = passwordToKey(etype, password_, salt, &key, params); rc != 0)
            return rc;
        made_.push_back(Made{etype, std::vector<uint8_t>(salt.begin(), salt.end()),
                             std::vector<uint8_t>(given.begin(), given.end()), key});
        found = &made_.back();
    }
    return kvKeyblockCopy(found->key, out) == 0 ? 0 : kNoMemory;
}

std::vector<uint8_t> defaultSalt(const Principal *principal)
{
    std::vector<uint8_t> salt;
    if (!principal)
        return salt;
    if (principal->realm && principal->realm_length > 0)
        salt.insert(salt.end(), principal->realm, principal->realm + principal->realm_length);
    for (int32_t i = 0; i < principal->count; ++i) {
        const Buffer &c = principal->components[i];
        if (c.data && c.length > 0)
            salt.insert(salt.end(), c.data, c.data + c.length);
    }
    return salt;
}

int32_t randomKeyFrom(const Keyblock *key, Keyblock **out)
{
    *out = nullptr;
    if (!key || !kvValidEtype(key->keytype))
        return kUnsupportedKeytype;
    EncryptBlock eb{};
    if (int32_t rc = kvUseEtype(key->keytype, &eb); rc != 0)
        return rc;
    RandomKeySeed seed = nullptr;
    int32_t rc = kvInitRandomKey(&eb, key, &seed);
    if (rc == 0)
        rc = kvRandomKey(&eb, seed, out);
    kvFinishRandomKey(&eb, &seed);
    if (rc != 0 && *out) {
        kvKeyblockFree(*out);
        *out = nullptr;
    }
    return rc;
}

int32_t randomSequenceNumber(const Keyblock *key, int32_t *out)
{
    *out = 0;
    Keyblock *fresh = nullptr;
    if (int32_t rc = randomKeyFrom(key, &fresh); rc != 0)
        return rc;
    int32_t usec = 0;
    const int32_t now = k5osGetLocalTime(&usec);
    usec *= 100; // units of 100 microseconds
    uint8_t plain[8];
    for (int i = 0; i < 4; ++i) {
        plain[i] = uint8_t(uint32_t(now) >> (8 * i));
        plain[4 + i] = uint8_t(uint32_t(usec) >> (8 * i));
    }
    EncryptedData sealed{};
    int32_t rc = seal(plain, key->keytype, fresh, nullptr, sealed, 0);
    if (rc == 0 && sealed.length >= 4) {
        const uint8_t *c = sealed.ciphertext;
        *out = int32_t(uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24);
    }
    if (sealed.ciphertext)
        kvFree(sealed.ciphertext);
    kvKeyblockFree(fresh);
    return rc;
}

} // namespace kavtec::krb5::proto
