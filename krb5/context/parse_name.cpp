// k5ParseName: the context's full principal name (name "@" realm) as a
// Principal record.
#include "krb5/core/context_record.h"

using namespace kavtec::krb5;

extern "C" KVKRB5_API int32_t k5ParseName(Ctx *ctx, Principal **out) noexcept { return contextPrincipal(ctx, out); }
