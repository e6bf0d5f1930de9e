// KRB-ERROR messages: building and reading them.
#include "krb5/asn1/der.h"
#include "krb5/proto/exchange.h"
#include "krb5/proto/owners.h"

#include <kavtec/kvkrb5.h>

using namespace kavtec::krb5;
using namespace kavtec::krb5::proto;

extern "C" {

KVKRB5_API int32_t k5MkError(const KrbError *error, Buffer *out) noexcept
{
    if (!error || !out)
        return kInvalidArgument;
    Buffer *raw = nullptr;
    if (int32_t rc = der::encodeKrbError(*error, &raw); rc != 0)
        return rc;
    Owned<Buffer> encoded(raw);
    handOver(encoded, out);
    return 0;
}

KVKRB5_API int32_t k5RdError(const Buffer *in, KrbError **out) noexcept
{
    if (!out)
        return kInvalidArgument;
    *out = nullptr;
    if (!in || in->length <= 0 || !in->data || !der::isKrbError(der::bytesOf(*in)))
        return kWrongMessageType;
    return der::decodeKrbError(der::bytesOf(*in), out, nullptr);
}

} // extern "C"
