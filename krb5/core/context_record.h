// The library context's record as every part that takes a context reads
// it: the validity check, the realm's name and the context's principal.
// Below the contexts and the caches, which both take contexts.
#pragma once

#include <kavtec/kvkrb5.h>

#include <cstdint>

namespace kavtec::krb5 {

// The validity check every function that takes a context runs first: a null
// context is 107, a broken magic 106; otherwise the use counter goes up and
// a state outside 62-64 is 108.
int32_t checkContext(Ctx *ctx);

// The context's realm name ("" when it has no realm record).
const char *contextRealmName(const Ctx *ctx);

// The context's full principal name (name "@" realm) as a Principal record
// (k5ParseName): the validity check's code, 113 for a null out, or the
// parse's (120, 101, 102). A name whose last "\" escapes the "@" has no
// realm of its own and takes the context's.
int32_t contextPrincipal(Ctx *ctx, Principal **out);

} // namespace kavtec::krb5
