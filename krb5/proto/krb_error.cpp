// KRB-ERROR messages: building and reading them.
#include <kavtec/kvkrb5.h>

extern "C" {
KVKRB5_API int32_t k5MkError(const KrbError *, Buffer *) { return 102; }
KVKRB5_API int32_t k5RdError(const Buffer *, KrbError **out) { if (out) *out = nullptr; return 102; }
}
