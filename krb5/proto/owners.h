// Owners for the library's records inside the application exchanges: each
// releases its record with the record's own free function (which wipes
// keys and decrypted data).
#pragma once

#include "krb5/asn1/der.h"
#include "krb5/proto/seal.h"

#include <kavtec/kvkrb5.h>

#include <memory>

namespace kavtec::krb5::proto {

struct RecordFree {
    void operator()(Buffer *p) const
    {
        if (p)
            wipe(p->data, p->data && p->length > 0 ? size_t(p->length) : 0);
        k5FreeBuffer(p);
    }
    void operator()(Ticket *p) const { k5FreeTicket(p); }
    void operator()(Creds *p) const { k5FreeCreds(p); }
    void operator()(Principal *p) const { k5FreePrincipal(p); }
    void operator()(ApRep *p) const { k5FreeApRep(p); }
    void operator()(ApRepEncPart *p) const { k5FreeApRepEncPart(p); }
    void operator()(KrbError *p) const { k5FreeError(p); }
    void operator()(Keyblock *p) const { kvKeyblockFree(p); }
    void operator()(EncryptedData *p) const { der::freeEncryptedData(p); }
    void operator()(PrivEncPart *p) const { der::freePrivEncPart(p); }
    void operator()(Address **p) const { k5FreeAddresses(p); }
    void operator()(CCache *p) const { k5ccClose(&p); }
};
template <class T>
using Owned = std::unique_ptr<T, RecordFree>;

// The ciphertext of a sealed part, wiped and released with the holder.
struct Sealed {
    EncryptedData data{};
    Sealed() = default;
    Sealed(const Sealed &) = delete;
    Sealed &operator=(const Sealed &) = delete;
    ~Sealed()
    {
        if (data.ciphertext) {
            wipe(data.ciphertext, size_t(data.length));
            kvFree(data.ciphertext);
        }
    }
};

// Moves an encoded message into a caller's Buffer record: the record takes
// the data block, the encoder's Buffer record is released.
inline void handOver(Owned<Buffer> &encoded, Buffer *out)
{
    out->length = encoded->length;
    out->data = encoded->data;
    encoded->data = nullptr;
    encoded->length = 0;
    encoded.reset();
}

} // namespace kavtec::krb5::proto
