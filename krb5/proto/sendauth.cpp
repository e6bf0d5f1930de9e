// The client side of authentication over a connected stream socket.
#include <kavtec/kvkrb5.h>

extern "C" {
KVKRB5_API int32_t k5SendAuth(Ctx *, int32_t *, const char *, Principal *, Principal *, int32_t, const Buffer *, Creds *, CCache *, int32_t *seq, ApRepEncPart **rep, Creds **creds)
{
    if (seq) *seq = 0;
    if (rep) *rep = nullptr;
    if (creds) *creds = nullptr;
    return 102;
}
}
