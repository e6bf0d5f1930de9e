// Private messages (KRB-PRIV): user data sealed under a shared key, with an
// optional sequence number and the peers' addresses.
#include "krb5/proto/private_message.h"

#include "krb5/asn1/der.h"
#include "krb5/proto/exchange.h"
#include "krb5/proto/owners.h"
#include "krb5/proto/seal.h"

#include <kavtec/kvkrb5.h>

#include <cstring>

namespace kavtec::krb5::proto {

namespace {

constexpr int32_t kProgrammingError = K5_E_PROGRAMMING_ERROR;
constexpr int32_t kNoReplayCache = K5_E_UNSUPPORTED_TYPE;
constexpr int32_t kBadAddress = K5_E_BAD_ADDRESS;
constexpr int32_t kOutOfSequence = K5_E_OUT_OF_SEQUENCE;
constexpr int32_t kReplayCacheRequired = K5_E_RC_REQUIRED;

// The chaining state for the next message: the last block-length bytes of
// the ciphertext (the table's block length for the type).
void keepChain(uint8_t *ivec, int32_t etype, const EncryptedData &data)
{
    if (!ivec)
        return;
    const int32_t a = kvEtypeBlockLength(etype);
    if (a > 0 && data.length >= a)
        std::memcpy(ivec, data.ciphertext + data.length - a, size_t(a));
}

bool isLocal(const Address &address, const Address *alsoLocal)
{
    if (alsoLocal && k5CompareAddress(&address, alsoLocal))
        return true;
    Address **local = nullptr;
    if (k5osLocalAddr(&local) != 0)
        return false;
    Owned<Address *> owned(local);
    for (Address **a = local; a && *a; ++a)
        if (k5CompareAddress(&address, *a))
            return true;
    return false;
}

} // namespace

int32_t rdPriv(int32_t version, const Buffer *in, const Keyblock *key, int32_t seqNumber, int32_t flags,
               uint8_t *ivec, void *rcache, const Address *alsoLocal, Buffer *out, PrivEncPart **partOut)
{
    if (partOut)
        *partOut = nullptr;
    if (version != K5_PRIV_VERSION)
        return kProgrammingError;
    if (!in || in->length <= 0 || !in->data || (in->data[0] != 0x75 && in->data[0] != 0x55))
        return kWrongMessageType;
    if (rcache)
        return kNoReplayCache;
    if (!key || (!out && !partOut))
        return kInvalidArgument;
    EncryptedData *decoded = nullptr;
    if (int32_t rc = der::decodeKrbPriv(der::bytesOf(*in), &decoded, nullptr); rc != 0)
        return rc;
    Owned<EncryptedData> sealed(decoded);
    if (!kvValidEtype(sealed->etype))
        return kUnsupportedEtype;
    uint8_t *plain = nullptr;
    if (int32_t rc = decrypt(*sealed, const_cast<Keyblock *>(key), ivec, &plain, kUsageKrbPriv); rc != 0)
        return rc;
    keepChain(ivec, sealed->etype, *sealed);
    PrivEncPart *p = nullptr;
    int32_t rc = der::decodeEncKrbPrivPart(der::Bytes(plain, size_t(sealed->length)), &p, nullptr);
    releasePlain(plain, size_t(sealed->length));
    if (rc != 0)
        return rc;
    Owned<PrivEncPart> part(p); // wipes the user data on release
    if (!(flags & K5_PRIV_NO_TIMESTAMP))
        return kNoReplayCache; // no timestamp checking is offered
    if ((flags & K5_PRIV_SEQUENCE) && part->seq_number != seqNumber)
        return kOutOfSequence;
    if (part->r_address && !isLocal(*part->r_address, alsoLocal))
        return kBadAddress;
    if (partOut) {
        *partOut = part.release();
        return 0;
    }
    out->length = part->user_data.length;
    out->data = part->user_data.data;
    part->user_data = Buffer{};
    return 0;
}

} // namespace kavtec::krb5::proto

using namespace kavtec::krb5;
using namespace kavtec::krb5::proto;

extern "C" {

KVKRB5_API int32_t k5MkPriv(int32_t version, const Buffer *user_data, int32_t etype, const Keyblock *key,
                            const Address *sender, const Address *recipient, int32_t seq_number, int32_t flags,
                            void *rcache, uint8_t *ivec, Buffer *out) noexcept
{
    if (version != K5_PRIV_VERSION)
        return kProgrammingError;
    if (!kvValidEtype(etype))
        return kUnsupportedEtype;
    if (rcache)
        return kNoReplayCache;
    if (!user_data || !key || !out)
        return kInvalidArgument;
    if (!(flags & K5_PRIV_NO_TIMESTAMP))
        return kReplayCacheRequired;
    PrivEncPart part{};
    part.user_data = *user_data;
    part.s_address = const_cast<Address *>(sender);
    part.r_address = const_cast<Address *>(recipient);
    part.seq_number = (flags & K5_PRIV_SEQUENCE) ? seq_number : 0;
    Buffer *raw = nullptr;
    if (int32_t rc = der::encodeEncKrbPrivPart(part, &raw); rc != 0)
        return rc;
    Owned<Buffer> plain(raw);
    Sealed sealed;
    if (int32_t rc = seal(der::bytesOf(*plain), etype, const_cast<Keyblock *>(key), ivec, sealed.data, kUsageKrbPriv); rc != 0)
        return rc;
    plain.reset();
    keepChain(ivec, etype, sealed.data);
    if (int32_t rc = der::encodeKrbPriv(sealed.data, &raw); rc != 0)
        return rc;
    Owned<Buffer> encoded(raw);
    handOver(encoded, out);
    return 0;
}

KVKRB5_API int32_t k5RdPriv(int32_t version, const Buffer *in, const Keyblock *key, const Address *,
                            const Address *, int32_t seq_number, int32_t flags, uint8_t *ivec, void *rcache,
                            Buffer *out) noexcept
{
    return rdPriv(version, in, key, seq_number, flags, ivec, rcache, nullptr, out);
}

} // extern "C"
