#include "krb5/proto/preauth.h"

#include "krb5/asn1/der.h"
#include "krb5/config/iteration_limits.h"
#include "krb5/proto/exchange.h"
#include "krb5/proto/seal.h"

#include <cstring>

namespace kavtec::krb5::proto {

namespace {

using BuildFn = int32_t (*)(int32_t type, Keyblock *key, std::vector<PAData *> &out);
using ProcessFn = int32_t (*)(const PAData &entry, ReplyKey &key);

// The encrypted timestamp: the current time sealed with the password key
// under the key's own type.
int32_t buildEncryptedTimestamp(int32_t type, Keyblock *key, std::vector<PAData *> &out)
{
    int32_t usec = 0;
    const int32_t now = localTime(&usec);
    usec *= 100; // the clock counts in units of 100 microseconds
    Buffer *plain = nullptr;
    if (int32_t rc = der::encodePaEncTsEnc(now, usec, &plain); rc != 0)
        return rc;
    EncryptedData sealed{};
    int32_t rc = seal(der::bytesOf(*plain), key->keytype, key, nullptr, sealed, kUsageEncTimestamp);
    k5FreeBuffer(plain);
    if (rc != 0)
        return rc;
    Buffer *encoded = nullptr;
    rc = der::encodeEncryptedData(sealed, &encoded);
    kvFree(sealed.ciphertext);
    if (rc != 0)
        return rc;
    auto *pa = static_cast<PAData *>(k5Malloc(sizeof(PAData)));
    if (!pa) {
        k5FreeBuffer(encoded);
        return kNoMemory;
    }
    pa->pa_type = type;
    pa->length = encoded->length;
    pa->contents = encoded->data; // the entry takes over the encoding
    encoded->data = nullptr;
    k5FreeBuffer(encoded);
    out.push_back(pa);
    return 0;
}

int32_t refuseKeyType(int32_t, Keyblock *, std::vector<PAData *> &) { return kPreauthKeyType; }
// The KDC names the salt of the reply key; the key is made with it (a
// salt equal to the default gives the same key).
int32_t keyFromReplySalt(const PAData &entry, ReplyKey &key)
{
    if (key.key)
        return 0;
    std::span<const uint8_t> salt(entry.contents, entry.contents ? size_t(entry.length) : 0);
    return key.keys.key(key.etype, salt, &key.key);
}

// The KDC names salt and string-to-key parameters of the reply key; an
// entry without salt means the default one.
int32_t keyFromEtypeInfo2(const PAData &entry, ReplyKey &key)
{
    if (key.key)
        return 0;
    der::EtypeInfo2Entry **info = nullptr;
    int32_t rc = der::decodeEtypeInfo2(der::Bytes(entry.contents, entry.contents ? size_t(entry.length) : 0), &info,
                                       nullptr);
    if (rc != 0)
        return rc;
    for (der::EtypeInfo2Entry **e = info; e && *e; ++e) {
        if ((*e)->etype != key.etype)
            continue;
        std::vector<uint8_t> salt = (*e)->salt ? std::vector<uint8_t>((*e)->salt, (*e)->salt + (*e)->salt_length)
                                               : defaultSalt(key.client);
        std::span<const uint8_t> params((*e)->params, (*e)->params ? size_t((*e)->params_length) : 0);
        rc = checkIterations(key.etype, params, key.client);
        if (rc == 0)
            rc = key.keys.key(key.etype, salt, &key.key, params);
        wipe(salt.data(), salt.size());
        break;
    }
    der::freeEtypeInfo2(info);
    return rc;
}

// The AFS string-to-key is not one this library has.
int32_t refuseSalt(const PAData &, ReplyKey &) { return kPreauthKeyType; }

struct PreauthEntry {
    int32_t type;
    BuildFn build;
    ProcessFn process;
};

constexpr PreauthEntry kTable[] = {
    {kPaEncUnixTime, buildEncryptedTimestamp, nullptr},
    {kPaEncTimestamp, buildEncryptedTimestamp, nullptr},
    {kPaPwSalt, nullptr, keyFromReplySalt},
    {kPaAfs3Salt, nullptr, refuseSalt},
    {kPaEtypeInfo2, nullptr, keyFromEtypeInfo2},
    {12, refuseKeyType, nullptr},
};

const PreauthEntry *lookup(int32_t type)
{
    for (const auto &e : kTable)
        if (e.type == type)
            return &e;
    return nullptr;
}

} // namespace

KeyChoice::~KeyChoice()
{
    wipe(salt.data(), salt.size());
}

bool offered(std::span<const int32_t> etypes, int32_t etype)
{
    for (int32_t e : etypes)
        if (e == etype)
            return true;
    return false;
}

int32_t checkIterations(int32_t etype, std::span<const uint8_t> params, const Principal *client)
{
    // Only the AES types take a count; without parameters it is 4096.
    if ((etype != 17 && etype != 18) || params.size() != 4)
        return 0;
    const uint32_t count = uint32_t(params[0]) << 24 | uint32_t(params[1]) << 16 | uint32_t(params[2]) << 8 | params[3];
    if (count >= config::kDefaultMinIterations && count <= config::kDefaultMaxIterations)
        return 0;
    const config::IterationLimits limits = config::iterationLimits(realmOf(client));
    return count >= limits.minimum && count <= limits.maximum ? 0 : kPreauthKeyType;
}

namespace {

// The first entry of an ETYPE-INFO2 whose etype the request offered.
int32_t readEtypeInfo2(const PAData &entry, std::span<const int32_t> etypes, KeyChoice &chosen)
{
    der::EtypeInfo2Entry **info = nullptr;
    int32_t rc = der::decodeEtypeInfo2(der::Bytes(entry.contents, entry.contents ? size_t(entry.length) : 0), &info,
                                       nullptr);
    if (rc != 0)
        return rc;
    for (der::EtypeInfo2Entry **e = info; e && *e && !chosen.named; ++e) {
        if (!kvValidEtype((*e)->etype) || !offered(etypes, (*e)->etype))
            continue;
        chosen.named = true;
        chosen.etype = (*e)->etype;
        chosen.haveSalt = (*e)->salt != nullptr;
        if ((*e)->salt)
            chosen.salt.assign((*e)->salt, (*e)->salt + (*e)->salt_length);
        if ((*e)->params)
            chosen.params.assign((*e)->params, (*e)->params + (*e)->params_length);
    }
    der::freeEtypeInfo2(info);
    return 0;
}

int32_t readEtypeInfo(const PAData &entry, std::span<const int32_t> etypes, KeyChoice &chosen)
{
    EtypeInfoEntry **info = nullptr;
    int32_t rc =
        der::decodeEtypeInfo(der::Bytes(entry.contents, entry.contents ? size_t(entry.length) : 0), &info, nullptr);
    if (rc != 0)
        return rc;
    for (EtypeInfoEntry **e = info; e && *e && !chosen.named; ++e) {
        if (!offered(etypes, (*e)->etype))
            continue;
        chosen.named = true;
        chosen.etype = (*e)->etype;
        // An entry without salt means the client's default salt, as the KDC
        // made the key with it.
        chosen.haveSalt = (*e)->salt != nullptr;
        if ((*e)->salt)
            chosen.salt.assign((*e)->salt, (*e)->salt + (*e)->salt_length);
    }
    der::freeEtypeInfo(info);
    return 0;
}

} // namespace

int32_t buildPadata(const PreauthInput &input, std::span<PAData *const> current, std::vector<PAData *> &out,
                    KeyChoice &chosen)
{
    if (current.empty())
        return 0;
    // Etype, salt and parameters: ETYPE-INFO2 first, then ETYPE-INFO, else
    // the request's first etype with the client's default salt.
    chosen = KeyChoice{};
    for (int32_t wanted : {kPaEtypeInfo2, kPaEtypeInfo}) {
        for (PAData *entry : current) {
            if (!entry || entry->pa_type != wanted)
                continue;
            const int32_t rc = wanted == kPaEtypeInfo2 ? readEtypeInfo2(*entry, input.offered, chosen)
                                                       : readEtypeInfo(*entry, input.offered, chosen);
            if (rc != 0)
                return rc;
        }
    }
    const int32_t etype = chosen.named ? chosen.etype : input.offered.empty() ? 1 : input.offered[0];
    if (int32_t rc = checkIterations(etype, chosen.params, input.client); rc != 0)
        return rc;
    std::vector<uint8_t> salt = chosen.haveSalt ? chosen.salt : defaultSalt(input.client);

    Keyblock *key = nullptr;
    int32_t rc = input.keys.key(etype, salt, &key, chosen.params);
    wipe(salt.data(), salt.size());
    if (rc != 0)
        return rc;

    int32_t last = 0;
    bool built = false;
    for (PAData *entry : current) {
        if (!entry)
            continue;
        const PreauthEntry *known = lookup(entry->pa_type);
        if (!known) {
            last = kUnsupportedPreauth;
            continue;
        }
        last = known->build ? known->build(entry->pa_type, key, out) : 0;
        built = built || (known->build && last == 0);
    }
    kvKeyblockFree(key);
    // Today's KDCs list many types this library does not build; they do not
    // matter once one entry gave padata.
    if (built && last == kUnsupportedPreauth)
        last = 0;
    return last;
}

int32_t processPadata(PAData *const *padata, ReplyKey &key)
{
    for (; padata && *padata; ++padata) {
        const PreauthEntry *known = lookup((*padata)->pa_type);
        if (known && known->process)
            if (int32_t rc = known->process(**padata, key); rc != 0)
                return rc;
    }
    return 0;
}

} // namespace kavtec::krb5::proto
