// Library contexts inside the library.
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
