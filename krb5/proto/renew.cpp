// Renewal of the ticket-granting ticket: a TGS request with the renew
// option for the TGT itself, before its renewal time runs out. The renewed
// ticket replaces the cache's contents.
#include "krb5/core/export_guard.h"
#include "krb5/config/config.h"
#include "krb5/core/principal_parse.h"
#include "krb5/proto/exchange.h"
#include "krb5/proto/service_ticket.h"

#include <kavtec/kvkrb5.h>
#include <kavtec/kvkrb5_owned.h>

#include <string>

namespace {

constexpr int32_t kOptRenew = 0x00000002;
constexpr int32_t kFlagRenewable = 0x00800000;
// The ticket flags a renewal asks for again as KDC options of the same bit:
// forwardable, proxiable and renewable. Without renewable (and the ticket's
// renew-till as rtime) the KDC issues a ticket that cannot be renewed again.
constexpr int32_t kKeptFlags = 0x40000000 | 0x10000000 | kFlagRenewable;
constexpr int32_t kBadOption = 13; // the KDC's "requested option not allowed"

} // namespace

using namespace kavtec::krb5;

extern "C" {

KVKRB5_API int32_t k5RenewTgt(Ctx *ctx, CCache *cache) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!ctx || !cache)
            return K5_E_INVALID_ARGUMENT;
        // Owners: what was fetched goes also when something throws midway.
        kavtec::LibCredContents match;
        if (int32_t rc = k5ccGetPrincipal(cache, &match->client); rc != 0)
            return rc;
        const std::string realm(reinterpret_cast<const char *>(match->client->realm),
                                size_t(match->client->realm_length));
        const std::string tgs = config::tgsName();
        std::string_view components[] = {tgs, realm};
        int32_t rc = buildPrincipal(realm, components, &match->server);
        kavtec::LibCredContents tgt;
        if (rc == 0)
            rc = k5ccRetrieveCred(cache, 0, match.get(), tgt.get());
        kavtec::LibCreds renewed;
        if (rc == 0 && (!(tgt->ticket_flags & kFlagRenewable) || tgt->times.renew_till == 0))
            rc = kBadOption;
        if (rc == 0) {
            Creds in{};
            in.client = tgt->client;
            in.server = tgt->server;
            in.times.endtime = tgt->times.renew_till;
            in.times.renew_till = tgt->times.renew_till;
            rc = proto::credsViaTgt(ctx, *tgt.get(), kOptRenew | (tgt->ticket_flags & kKeptFlags), tgt->addresses, in,
                                    renewed.out());
        }
        if (rc == 0)
            rc = k5ccInitialize(ctx, cache);
        if (rc == 0)
            rc = k5ccStoreCred(cache, renewed.get());
        return rc;
    });
}

} // extern "C"
