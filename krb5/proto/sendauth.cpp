// The client side of authentication over a connected stream socket: one
// length-prefixed AP-REQ out and, with mutual authentication, one AP-REP
// back. No version exchange is sent.
#include "krb5/context/context.h"
#include "krb5/proto/exchange.h"
#include "krb5/proto/owners.h"

#include <kavtec/kvkrb5.h>

using namespace kavtec::krb5;
using namespace kavtec::krb5::proto;

namespace {

bool hasTicket(const Creds *c) { return c && c->ticket.data && c->ticket.length > 0; }

// The credentials to authenticate with: the caller's when they carry a
// ticket, else from the cache or the KDCs. *obtained is set when they were
// obtained here.
int32_t credentialsFor(Ctx *ctx, CCache *cache, Principal *client, Principal *server, Creds *in,
                       Owned<Creds> &obtained)
{
    Creds built{};
    Creds *ask = in;
    Owned<Principal> cachePrincipal;
    if (!in) {
        if (!client) {
            Principal *p = nullptr;
            if (int32_t rc = k5ccGetPrincipal(cache, &p); rc != 0)
                return rc;
            cachePrincipal.reset(p);
            client = p;
        }
        built.client = client;
        built.server = server;
        ask = &built;
    }
    Creds *out = nullptr;
    int32_t rc = k5GetCredentials(ctx, 0, cache, ask, &out);
    obtained.reset(out);
    return rc;
}

} // namespace

extern "C" {

KVKRB5_API int32_t k5SendAuth(Ctx *ctx, int32_t *socket, const char * /*app_version*/, Principal *client,
                              Principal *server, int32_t ap_options, const Buffer *app_data, Creds *in_creds,
                              CCache *cache, int32_t *seq_out, ApRepEncPart **rep_out, Creds **out_creds) noexcept
{
    if (seq_out)
        *seq_out = 0;
    if (rep_out)
        *rep_out = nullptr;
    if (out_creds)
        *out_creds = nullptr;
    if (!socket || (!server && !hasTicket(in_creds)))
        return kInvalidArgument;

    Owned<CCache> ownCache;
    Owned<Creds> obtained;
    Creds *creds = in_creds;
    if (!hasTicket(in_creds)) {
        if (!cache) {
            CCache *c = nullptr;
            if (int32_t rc = k5ccResolveInternal(ctx, &c); rc != 0)
                return rc;
            ownCache.reset(c);
            cache = c;
        }
        if (int32_t rc = credentialsFor(ctx, cache, client, server, in_creds, obtained); rc != 0)
            return rc;
        creds = obtained.get();
    }

    Buffer request{};
    if (int32_t rc = k5MkReqExtended(ctx, ap_options, app_data, creds, &request); rc != 0)
        return rc;
    int32_t rc = k5osWriteMessage(*socket, &request);
    k5Free(request.data);
    if (rc != 0)
        return rc;

    if (ap_options & K5_AP_OPTS_MUTUAL_REQUIRED) {
        Buffer *raw = nullptr;
        if (rc = k5osReadMessage(*socket, &raw); rc != 0)
            return rc;
        Owned<Buffer> reply(raw);
        ApRepEncPart *part = nullptr;
        if (rc = k5RdRep(reply.get(), &creds->keyblock, &part); rc != 0)
            return rc;
        if (rc = matchApRep(ctx, *part); rc != 0) {
            k5FreeApRepEncPart(part);
            return rc;
        }
        if (rep_out)
            *rep_out = part;
        else
            k5FreeApRepEncPart(part);
    }

    if (out_creds) {
        if (obtained) {
            *out_creds = obtained.release();
        } else if (rc = k5CopyCreds(creds, out_creds); rc != 0) {
            if (rep_out) {
                k5FreeApRepEncPart(*rep_out);
                *rep_out = nullptr;
            }
            return rc;
        }
    }
    return 0;
}

} // extern "C"
