/*
 * Supplies the ticket exchanges with nonces, an adjustable clock, realm views, the rc4-hmac check
 * and KDC error handling. The one piece of state held here is the atomic clock offset, which
 * localTime adds to the system time. The last KDC error lives in the caller's context instead,
 * where keepKdcError replaces it.
 */
#include "krb5/proto/exchange.h"

#include "krb5/asn1/der.h"
#include "krb5/config/config.h"

#include <kavtec/kvkrb5.h>

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <new>

namespace kavtec::krb5::proto {

int32_t requestNonce()
{
    uint32_t value = 0;
    for (;;) {
        // A short or interrupted read goes round again and refills the whole value.
        ssize_t got = ::getrandom(&value, sizeof value, 0);
        if (got == ssize_t(sizeof value))
            break;
        if (got < 0 && errno != EINTR)
            break; // the generator cannot fail on a booted system; keep going with what we have
    }
    return int32_t(value & 0x7fffffffu);
}

namespace {
std::atomic<int32_t> g_clockOffset{0};
}

int32_t localTime(int32_t *subsecond)
{
    // Summed in 64 bits so that a large offset cannot overflow before the clamp; subsecond is not
    // shifted.
    const int64_t t = int64_t(k5osGetLocalTime(subsecond)) + g_clockOffset.load(std::memory_order_relaxed);
    return int32_t(std::clamp<int64_t>(t, 0, std::numeric_limits<int32_t>::max()));
}

void setClockOffset(int32_t seconds) { g_clockOffset.store(seconds, std::memory_order_relaxed); }

std::string_view realmOf(const Principal *principal)
{
    if (!principal || !principal->realm || principal->realm_length <= 0)
        return {};
    // The view borrows the principal's bytes, so it must not outlive them.
    return {reinterpret_cast<const char *>(principal->realm), size_t(principal->realm_length)};
}

int32_t refuseWeakKey(const Keyblock &key, const Principal *server)
{
    if (key.keytype != config::kRc4Hmac)
        return 0;
    try {
        return config::weakCryptoAllowed(realmOf(server)) ? 0 : kWeakTypeRefused;
    } catch (const std::bad_alloc &) {
        return K5_E_NO_MEMORY;
    }
}

int32_t clockSkew(const Ctx *ctx)
{
    // A configured skew of zero or less counts as not configured.
    if (ctx && ctx->realm && ctx->realm->defaults.ClockSkew > 0)
        return ctx->realm->defaults.ClockSkew;
    return 300;
}

void keepKdcError(Ctx *ctx, KrbError *error)
{
    // The old error is freed first, so error must not be the one already kept; null just clears
    // it.
    if (ctx->last_kdc_error)
        k5FreeError(ctx->last_kdc_error);
    ctx->last_kdc_error = error;
}

// For example, 25 stays 25, while 0 and 101 both become 60.
int32_t kdcErrorStatus(int32_t code) { return code >= 1 && code <= 100 ? code : kGenericKdcError; }

bool looksLikeKrbError(const Buffer &reply) { return der::isKrbError(der::bytesOf(reply)); }

} // namespace kavtec::krb5::proto
