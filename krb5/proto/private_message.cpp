// Private messages (KRB-PRIV): sealing and opening user data.
#include <kavtec/kvkrb5.h>

extern "C" {
KVKRB5_API int32_t k5MkPriv(int32_t, const Buffer *, int32_t, const Keyblock *, const Address *, const Address *, int32_t, int32_t, void *, uint8_t *, Buffer *) { return 102; }
KVKRB5_API int32_t k5RdPriv(int32_t, const Buffer *, const Keyblock *, const Address *, const Address *, int32_t, int32_t, uint8_t *, void *, Buffer *) { return 102; }
}
