// Library contexts inside the library.
#pragma once

#include <kavtec/kvkrb5.h>

#include "krb5/core/context_record.h"

#include <cstdint>

namespace kavtec::krb5 {

// Releases an authentication context: addresses, ports, the three keys
// (wiped) and the authenticator, then the record. Null accepted.
void freeAuthContext(AuthCtx *auth);

// Whether an AP-REP answers the request this context made last: its ctime
// and cusec must be those of the authenticator the authentication context
// kept, or a recorded reply to another request would pass as the server's
// proof. 0, or 136 (mutual authentication failed) when there is no kept
// authenticator or the times differ.
inline constexpr int32_t kMutualAuthFailed = K5_E_SENDAUTH_MUTUAL_FAILED;
int32_t matchApRep(const Ctx *ctx, const ApRepEncPart &reply);

} // namespace kavtec::krb5
