// Service tickets from the cache or the KDCs: the walk along the realm path
// with cross-realm ticket-granting tickets, and k5GetCredentials.
#include "krb5/core/export_guard.h"
#include "krb5/ccache/content.h"
#include "krb5/config/config.h"
#include "krb5/core/principal_parse.h"
#include "krb5/proto/exchange.h"
#include "krb5/proto/realm_path.h"
#include "krb5/proto/seal.h"
#include "krb5/proto/service_ticket.h"

#include <kavtec/kvkrb5.h>

#include <cstring>
#include <string>
#include <vector>

namespace kavtec::krb5::proto {

namespace {

// Owns a Creds record handed out by the library.
struct CredsPtr {
    Creds *p = nullptr;
    CredsPtr() = default;
    explicit CredsPtr(Creds *c) : p(c) {}
    ~CredsPtr() { k5FreeCreds(p); }
    void reset(Creds *c)
    {
        k5FreeCreds(p);
        p = c;
    }
    CredsPtr(const CredsPtr &) = delete;
    CredsPtr &operator=(const CredsPtr &) = delete;
    Creds *release()
    {
        Creds *c = p;
        p = nullptr;
        return c;
    }
};

int32_t tgsPrincipal(std::string_view target, std::string_view issuer, Principal **out)
{
    const std::string name = config::tgsName();
    std::string_view components[] = {name, target};
    return buildPrincipal(issuer, components, out);
}

// A credential a new exchange may still use: it has not ended, and it has
// begun (a start time ahead of the local clock by less than the clock skew
// counts as begun, as the KDC's clock may be that far ahead).
bool stillValid(const Creds &c, int32_t now, int32_t skew)
{
    return int64_t(c.times.endtime) > now && int64_t(c.times.starttime) < int64_t(now) + skew;
}

// The retrieval of a new exchange: of the credentials that match and are
// still valid, the one stored last (stores append, so that is the newest).
// An expired ticket is never handed out as if fresh. 181 when none.
int32_t retrieveValid(Ctx *ctx, CCache *cache, int32_t flags, Creds *match, Creds *out)
{
    std::memset(out, 0, sizeof *out);
    K5CCCursor cursor = 0;
    if (int32_t rc = k5ccStartSeqGet(cache, &cursor); rc != 0)
        return rc;
    const int32_t now = localTime();
    const int32_t skew = clockSkew(ctx);
    int32_t result = kNotFound;
    for (;;) {
        Creds candidate{};
        if (k5ccNextCred(cache, &cursor, &candidate) != 0)
            break;
        if (ccache::credsMatch(flags, *match, candidate) && stillValid(candidate, now, skew)) {
            k5FreeCredContents(out);
            std::memcpy(out, &candidate, sizeof candidate); // out takes ownership
            result = 0;
        } else {
            k5FreeCredContents(&candidate);
        }
    }
    k5ccEndSeqGet(cache, &cursor);
    return result;
}

// Looks in the cache for krbtgt/target@issuer held by client; *out is new.
int32_t cachedTgt(Ctx *ctx, CCache *cache, Principal *client, std::string_view target, std::string_view issuer,
                  Creds **out)
{
    *out = nullptr;
    Creds match{};
    match.client = client;
    if (int32_t rc = tgsPrincipal(target, issuer, &match.server); rc != 0)
        return rc;
    auto *found = static_cast<Creds *>(k5Malloc(sizeof(Creds)));
    if (!found) {
        k5FreePrincipal(match.server);
        return kNoMemory;
    }
    std::memset(found, 0, sizeof *found);
    int32_t rc = retrieveValid(ctx, cache, 0, &match, found);
    k5FreePrincipal(match.server);
    if (rc != 0) {
        k5Free(found);
        return rc;
    }
    *out = found;
    return 0;
}

// Asks with tgt for krbtgt/target@issuer, the TGT's options and times.
int32_t askTgt(Ctx *ctx, const Creds &tgt, std::string_view target, std::string_view issuer, Creds **out)
{
    *out = nullptr;
    if (!kvValidEtype(tgt.keyblock.keytype))
        return K5_E_UNSUPPORTED_ENCTYPE;
    Creds in{};
    in.client = tgt.client;
    in.times = tgt.times;
    if (int32_t rc = tgsPrincipal(target, issuer, &in.server); rc != 0)
        return rc;
    int32_t rc = credsViaTgt(ctx, tgt, tgt.ticket_flags & kInheritedFlags, nullptr, in, out);
    k5FreePrincipal(in.server);
    return rc;
}

int32_t cachedOrAsk(Ctx *ctx, CCache *cache, const Creds &tgt, std::string_view target, std::string_view issuer,
                    Creds **out, bool &fromKdc)
{
    fromKdc = false;
    if (cachedTgt(ctx, cache, tgt.client, target, issuer, out) == 0)
        return 0;
    fromKdc = true;
    return askTgt(ctx, tgt, target, issuer, out);
}

struct TgtList {
    std::vector<Creds *> items;
    ~TgtList()
    {
        for (Creds *c : items)
            k5FreeCreds(c);
    }
    // A null-terminated array for the caller, or null when empty.
    int32_t handOut(Creds ***out)
    {
        *out = nullptr;
        if (items.empty())
            return 0;
        auto **list = static_cast<Creds **>(k5Malloc(uint32_t((items.size() + 1) * sizeof(Creds *))));
        if (!list)
            return kNoMemory;
        for (size_t i = 0; i < items.size(); ++i)
            list[i] = items[i];
        list[items.size()] = nullptr;
        items.clear();
        *out = list;
        return 0;
    }
};

int32_t finalRequest(Ctx *ctx, int32_t options, const Creds &tgt, Creds &in, Creds **out)
{
    if (!kvValidEtype(tgt.keyblock.keytype))
        return K5_E_UNSUPPORTED_ENCTYPE;
    const int32_t kdcOptions =
        ((options & K5_GC_USER_USER) ? kOptEncTktInSkey : 0) | (tgt.ticket_flags & kInheritedFlags);
    return credsViaTgt(ctx, tgt, kdcOptions, tgt.addresses, in, out);
}

int32_t fromKdc(Ctx *ctx, int32_t options, CCache *cache, Creds *in, Creds **out, Creds ***tgts)
{
    *out = nullptr;
    if (tgts)
        *tgts = nullptr;
    if (!in || !in->client || !in->server || !cache)
        return kInvalidArgument;
    const std::string client(realmOf(in->client));
    const std::string server(realmOf(in->server));
    TgtList obtained;   // tickets from the KDCs, handed to the caller
    CredsPtr fromCache; // the current ticket when it came from the cache
    Creds *current = nullptr;
    Creds *found = nullptr;
    auto useCached = [&](Creds *c) {
        fromCache.reset(c);
        current = c;
    };
    auto useObtained = [&](Creds *c) {
        obtained.items.push_back(c);
        current = c;
        fromCache.reset(nullptr);
    };

    if (cachedTgt(ctx, cache, in->client, server, client, &found) == 0) {
        useCached(found);
    } else {
        int32_t rc = cachedTgt(ctx, cache, in->client, client, client, &found);
        if (rc != 0)
            return rc;
        useCached(found);
        std::vector<RealmStep> path;
        if (rc = realmPath(client, server, path); rc != 0)
            return rc;
        size_t p = 0;
        while (p < path.size()) {
            const std::string issuer = path[p].issuer;
            if (cachedTgt(ctx, cache, current->client, server, issuer, &found) == 0) {
                useCached(found);
                break;
            }
            rc = askTgt(ctx, *current, server, issuer, &found);
            if (rc != 0) {
                // Refused: a ticket for a realm further along the path, from
                // the last step back towards this one.
                bool advanced = false;
                for (size_t q = path.size() - 1; q > p; --q) {
                    bool asked = false;
                    rc = cachedOrAsk(ctx, cache, *current, path[q].issuer, issuer, &found, asked);
                    if (rc != 0)
                        continue;
                    if (asked)
                        useObtained(found);
                    else
                        useCached(found);
                    p = q;
                    advanced = true;
                    break;
                }
                if (!advanced) {
                    if (tgts)
                        obtained.handOut(tgts);
                    return rc;
                }
                continue;
            }
            useObtained(found);
            // Go on after the step that names the server's realm, if any.
            size_t k = p;
            while (k < path.size() && path[k].target != server)
                ++k;
            if (k + 1 >= path.size())
                break;
            p = k + 1;
        }
    }

    int32_t rc = finalRequest(ctx, options, *current, *in, out);
    if (tgts)
        if (int32_t hrc = obtained.handOut(tgts); hrc != 0 && rc == 0) {
            k5FreeCreds(*out);
            *out = nullptr;
            rc = hrc;
        }
    return rc;
}

} // namespace

} // namespace kavtec::krb5::proto

using namespace kavtec::krb5;
using namespace kavtec::krb5::proto;

extern "C" {

KVKRB5_API int32_t k5GetCredFromKdc(Ctx *ctx, int32_t options, CCache *cache, Creds *in, Creds **out, Creds ***tgts) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!out)
            return kInvalidArgument;
        return fromKdc(ctx, options, cache, in, out, tgts);
    });
}

KVKRB5_API int32_t k5GetCredentials(Ctx *ctx, int32_t options, CCache *cache, Creds *in, Creds **out) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!out)
            return kInvalidArgument;
        *out = nullptr;
        if (!in || !in->client || !in->server)
            return kInvalidArgument;
        int32_t flags = K5CC_MATCH_TIMES | K5CC_MATCH_AUTHDATA;
        if (options & K5_GC_USER_USER) {
            if (in->second_ticket.length <= 0)
                return kMissingSecondTicket;
            flags |= K5CC_MATCH_IS_SKEY | K5CC_MATCH_2ND_TKT;
        }
        auto *found = static_cast<Creds *>(k5Malloc(sizeof(Creds)));
        if (!found)
            return kNoMemory;
        std::memset(found, 0, sizeof *found);
        Creds match = *in;
        int32_t rc = retrieveValid(ctx, cache, flags, &match, found);
        if (rc == 0) {
            *out = found;
            return 0;
        }
        k5Free(found);
        if (rc != kNotFound || (options & K5_GC_CACHED))
            return rc;

        Creds **tgts = nullptr;
        Creds *creds = nullptr;
        rc = k5GetCredFromKdc(ctx, options, cache, in, &creds, &tgts);
        if (rc == 0) {
            for (Creds **t = tgts; t && *t; ++t)
                if (int32_t src = k5ccStoreCred(cache, *t); src != 0 && rc == 0)
                    rc = src;
        }
        k5FreeTgtCreds(tgts);
        if (rc == 0)
            rc = k5ccStoreCred(cache, creds);
        if (rc != 0) {
            k5FreeCreds(creds);
            return rc;
        }
        *out = creds;
        return 0;
    });
}

} // extern "C"
