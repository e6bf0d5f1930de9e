// Application requests (AP-REQ) and replies (AP-REP), sub-keys and initial
// sequence numbers.
#include "krb5/asn1/der.h"
#include "krb5/context/context.h"
#include "krb5/proto/exchange.h"
#include "krb5/proto/owners.h"
#include "krb5/proto/seal.h"

#include <kavtec/kvkrb5.h>

#include <ctime>
#include <mutex>

namespace kavtec::krb5::proto {

namespace {

constexpr int32_t kTicketExpired = 32;
constexpr int32_t kTicketNotYetValid = 33;
constexpr int32_t kChecksumIsData = 32771; // the application data themselves

// A session key as the random-key operations take it: a KDC names a DES
// session key by its encryption type (3 for des-cbc-md5), the crypto
// table's key operations by the key type of that encryption type.
Keyblock asKeyType(const Keyblock &key)
{
    Keyblock typed = key;
    if (kvValidEtype(key.keytype))
        typed.keytype = kvEtypeKeyType(key.keytype);
    return typed;
}

// The authentication context gets a sequence number and a sub-key when asked
// for and none is there yet; both come from the session key's type.
// The authenticator's time to the microsecond, and never the same twice in
// this process: a mutual authentication compares the server's answer with
// exactly these two fields, so an answer recorded for an earlier request
// must never match a later one (two requests within one millisecond would
// share a millisecond clock's value).
void authenticatorTime(int32_t &ctime, int32_t &cusec)
{
    static std::mutex guard;
    static int64_t last = 0; // microseconds
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int32_t seconds = localTime(nullptr);
    int64_t stamp = int64_t(seconds) * 1000000 + now.tv_nsec / 1000;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (stamp <= last)
            stamp = last + 1;
        last = stamp;
    }
    ctime = int32_t(stamp / 1000000);
    cusec = int32_t(stamp % 1000000);
}

int32_t prepareAuthContext(AuthCtx &auth, const Keyblock &session, int32_t apOptions)
{
    if (int32_t rc = kvKeyblockCopy(&session, &auth.key) == 0 ? 0 : kNoMemory; rc != 0)
        return rc;
    const Keyblock typed = asKeyType(session);
    if ((auth.flags & (K5_AUTHCTX_DO_SEQUENCE | K5_AUTHCTX_RET_SEQUENCE)) && auth.local_seq_number == 0)
        if (int32_t rc = randomSequenceNumber(&typed, &auth.local_seq_number); rc != 0)
            return rc;
    if ((apOptions & K5_AP_OPTS_LOCAL_SUBKEY) && !auth.local_subkey)
        if (int32_t rc = randomKeyFrom(&typed, &auth.local_subkey); rc != 0)
            return rc;
    return 0;
}

int32_t buildRequest(Ctx *ctx, AuthCtx &auth, int32_t apOptions, const Buffer *appData, Creds &creds, int32_t etype,
                     Ticket &ticket, Buffer *out)
{
    Keyblock *session = &creds.keyblock;
    if (int32_t rc = refuseWeakKey(*session, creds.server); rc != 0)
        return rc;
    kvKeyblockFree(auth.key);
    auth.key = nullptr;
    if (int32_t rc = prepareAuthContext(auth, *session, apOptions); rc != 0)
        return rc;

    Checksum sum{};
    struct SumHolder {
        Checksum &c;
        bool owned = false;
        ~SumHolder()
        {
            if (owned && c.contents)
                kvFree(c.contents);
        }
    } sumHolder{sum};
    if (appData && appData->length > 0) {
        if (ctx->ap_req_sumtype == kChecksumIsData) {
            sum.checksum_type = kChecksumIsData;
            sum.length = uint32_t(appData->length);
            sum.contents = appData->data;
        } else {
            if (int32_t rc = checksum(checksumTypeFor(ctx->ap_req_sumtype, session), der::bytesOf(*appData), session,
                                      sum, kUsageApReqChecksum); rc != 0)
                return rc;
            sumHolder.owned = true;
        }
    }

    Authenticator a{};
    a.client = creds.client;
    a.checksum = &sum;
    a.subkey = auth.local_subkey;
    a.seq_number = auth.local_seq_number;
    a.authorization_data = creds.authorization_data;
    authenticatorTime(a.ctime, a.cusec);

    Buffer *raw = nullptr;
    if (int32_t rc = der::encodeAuthenticator(a, &raw); rc != 0)
        return rc;
    Owned<Buffer> plain(raw);
    Sealed sealed;
    if (int32_t rc = seal(der::bytesOf(*plain), etype, session, nullptr, sealed.data, kUsageApReqAuthenticator); rc != 0)
        return rc;
    plain.reset(); // wiped on release

    der::ApReq req{};
    req.ap_options = apOptions;
    req.ticket = &ticket;
    req.authenticator = sealed.data;
    if (int32_t rc = der::encodeApReq(req, &raw); rc != 0)
        return rc;
    Owned<Buffer> encoded(raw);

    Authenticator *kept = nullptr;
    if (int32_t rc = k5CopyAuthenticator(&a, &kept); rc != 0)
        return rc;
    k5FreeAuthenticator(auth.authenticator);
    auth.authenticator = kept;
    handOver(encoded, out);
    return 0;
}

} // namespace

int32_t mkReqExtended(Ctx *ctx, int32_t apOptions, const Buffer *appData, Creds *creds, Buffer *out)
{
    if (!creds || !creds->ticket.data || creds->ticket.length <= 0)
        return kNoTicket;
    if (!out)
        return kInvalidArgument;
    if (int32_t rc = checkContext(ctx); rc != 0)
        return rc;
    Ticket *decoded = nullptr;
    if (int32_t rc = der::decodeTicket(der::bytesOf(creds->ticket), &decoded, nullptr); rc != 0)
        return rc;
    Owned<Ticket> ticket(decoded);
    // The authenticator is sealed under the session key with the session
    // key's own type: a service ticket sealed with a stronger service key
    // than the session key is normal for today's KDCs, and servers open the
    // authenticator with the type of the key they found in the ticket.
    const int32_t etype = creds->keyblock.keytype;
    if (!kvValidEtype(etype))
        return kUnsupportedEtype;

    const int32_t skew = clockSkew(ctx);
    const int32_t now = localTime();
    const int32_t start = creds->times.starttime ? creds->times.starttime : creds->times.authtime;
    if (int64_t(now) + skew < start)
        return kTicketNotYetValid;
    if (int64_t(creds->times.endtime) + skew < now)
        return kTicketExpired;

    const bool made = !ctx->auth_ctx;
    if (made)
        if (int32_t rc = k5AuthCtxInit(ctx); rc != 0)
            return rc;
    int32_t rc = buildRequest(ctx, *ctx->auth_ctx, apOptions, appData, *creds, etype, *ticket, out);
    if (rc != 0) {
        if (made) {
            k5AuthCtxFree(ctx);
        } else {
            k5FreeAuthenticator(ctx->auth_ctx->authenticator);
            ctx->auth_ctx->authenticator = nullptr;
        }
    }
    return rc;
}

int32_t rdRep(const Buffer *in, const Keyblock *key, ApRepEncPart **out)
{
    if (!out)
        return kInvalidArgument;
    *out = nullptr;
    if (!in || in->length <= 0 || !in->data || (in->data[0] != 0x6F && in->data[0] != 0x4F))
        return kWrongMessageType;
    if (!key || !kvValidEtype(key->keytype))
        return kUnsupportedKeytype;
    ApRep *decoded = nullptr;
    if (int32_t rc = der::decodeApRep(der::bytesOf(*in), &decoded, nullptr); rc != 0)
        return rc;
    Owned<ApRep> rep(decoded);
    if (!kvValidEtype(rep->enc_part.etype))
        return kUnsupportedEtype;
    return open<ApRepEncPart>(rep->enc_part, const_cast<Keyblock *>(key), nullptr, der::decodeEncApRepPart, out,
                              kUsageApRep);
}

} // namespace kavtec::krb5::proto

using namespace kavtec::krb5;
using namespace kavtec::krb5::proto;

extern "C" {

KVKRB5_API int32_t k5MkReq(Ctx *ctx, int32_t ap_options, const char *service, const char *host,
                           const Buffer *app_data, CCache *cache, Buffer *out) noexcept
{
    if (!cache || !out)
        return kInvalidArgument;
    Creds in{};
    if (int32_t rc = k5osSNameToPrincipal(ctx, host, service, 3, &in.server); rc != 0)
        return rc;
    int32_t rc = k5ccGetPrincipal(cache, &in.client);
    Creds *obtained = nullptr;
    if (rc == 0)
        rc = k5GetCredentials(ctx, 0, cache, &in, &obtained);
    if (rc == 0)
        rc = mkReqExtended(ctx, ap_options, app_data, obtained, out);
    k5FreeCreds(obtained);
    k5FreeCredContents(&in);
    return rc;
}

KVKRB5_API int32_t k5MkReqExtended(Ctx *ctx, int32_t ap_options, const Buffer *app_data, Creds *creds, Buffer *out) noexcept
{
    return mkReqExtended(ctx, ap_options, app_data, creds, out);
}

KVKRB5_API int32_t k5RdRep(const Buffer *in, const Keyblock *key, ApRepEncPart **out) noexcept
{
    return rdRep(in, key, out);
}

KVKRB5_API int32_t k5generateSubKey(const Keyblock *key, Keyblock **out) noexcept
{
    if (!out)
        return kInvalidArgument;
    *out = nullptr;
    if (!key)
        return kUnsupportedKeytype;
    const Keyblock typed = asKeyType(*key);
    return randomKeyFrom(&typed, out);
}

KVKRB5_API int32_t k5GenerateSeqNumber(const Keyblock *key, int32_t *out) noexcept
{
    if (!out)
        return kInvalidArgument;
    *out = 0;
    if (!key)
        return kUnsupportedKeytype;
    const Keyblock typed = asKeyType(*key);
    return randomSequenceNumber(&typed, out);
}

} // extern "C"
