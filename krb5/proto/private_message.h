// Private messages inside the library: the password change opens its
// server's replies with a wider view of "this host" than k5RdPriv has.
#pragma once

#include <kavtec/kvkrb5.h>

#include <cstdint>

namespace kavtec::krb5::proto {

// k5RdPriv, where a recipient address in the message may also equal
// alsoLocal (the address a connected socket has on this host; null: only
// the host's own addresses count). *part (when given) receives the whole
// decrypted part (free with der::freePrivEncPart) instead of *out.
int32_t rdPriv(int32_t version, const Buffer *in, const Keyblock *key, int32_t seqNumber, int32_t flags,
               uint8_t *ivec, void *rcache, const Address *alsoLocal, Buffer *out, PrivEncPart **part = nullptr);

} // namespace kavtec::krb5::proto
