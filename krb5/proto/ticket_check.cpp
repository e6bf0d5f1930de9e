// Opening a service ticket with a key table's key: the administrator's check
// that a host's key table holds the key the KDC seals its tickets with.
#include "krb5/asn1/der.h"
#include "krb5/proto/seal.h"

#include <kavtec/kvkrb5.h>

namespace kavtec::krb5::proto {
namespace {

constexpr int32_t kInvalidArgument = K5_E_INVALID_ARGUMENT;

} // namespace
} // namespace kavtec::krb5::proto

using namespace kavtec::krb5;
using namespace kavtec::krb5::proto;

extern "C" {

KVKRB5_API int32_t k5ktOpenTicket(const Buffer *ticket, KeytabEntry *const *entries, EncTktPart **out, uint32_t *kvno) noexcept
{
    if (out)
        *out = nullptr;
    if (kvno)
        *kvno = 0;
    if (!ticket || !entries || !out)
        return kInvalidArgument;
    Ticket *decoded = nullptr;
    if (int32_t rc = der::decodeTicket(der::bytesOf(*ticket), &decoded, nullptr); rc != 0)
        return rc;
    // The entry of the ticket's server and type, of the key version the
    // ticket names (its low eight bits, which is what the ticket keeps), else
    // the newest.
    const KeytabEntry *chosen = nullptr;
    for (KeytabEntry *const *p = entries; *p; ++p) {
        const KeytabEntry *e = *p;
        if (e->key.keytype != decoded->enc_part.etype || !k5PrincipalCompare(e->principal, decoded->server))
            continue;
        const bool named = decoded->enc_part.kvno != 0 && uint8_t(e->kvno) == decoded->enc_part.kvno;
        const bool chosenNamed = chosen && decoded->enc_part.kvno != 0 && uint8_t(chosen->kvno) == decoded->enc_part.kvno;
        if (!chosen || (named && !chosenNamed) || (named == chosenNamed && e->kvno > chosen->kvno))
            chosen = e;
    }
    int32_t rc = kNoKeytabEntry;
    if (chosen) {
        Keyblock key = chosen->key;
        rc = open(decoded->enc_part, &key, nullptr, der::decodeEncTktPart, out, kUsageTicket);
        if (rc == 0 && kvno)
            *kvno = chosen->kvno;
    }
    k5FreeTicket(decoded);
    return rc;
}

} // extern "C"
