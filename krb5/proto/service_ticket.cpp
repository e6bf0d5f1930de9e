#include "krb5/proto/service_ticket.h"

#include "krb5/asn1/der.h"
#include "krb5/net/net.h"
#include "krb5/proto/exchange.h"
#include "krb5/proto/seal.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kavtec::krb5::proto {

namespace {

struct Free {
    void operator()(KdcRep *p) const { k5FreeKdcRep(p); }
    void operator()(Buffer *p) const { k5FreeBuffer(p); }
    void operator()(Ticket *p) const { k5FreeTicket(p); }
    void operator()(int32_t *p) const { k5Free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// The EncryptedData's ciphertext is released with the holder.
struct SealedData {
    EncryptedData data{};
    ~SealedData()
    {
        if (data.ciphertext)
            kvFree(data.ciphertext);
    }
};


struct TgsReply {
    Owned<Buffer> raw;
    int32_t nonce = 0;
    int32_t requestTime = 0;
};

// Builds, seals and sends one TGS-REQ.
int32_t tgsRequest(Ctx *ctx, int32_t kdcOptions, const TicketTimes &times, const int32_t *etypes, int32_t etypeCount,
                   Principal *server, Address **addresses, AuthDataEntry **authData, const Buffer *secondTicket,
                   const Creds &tgt, TgsReply &reply)
{
    if (!tgt.ticket.data || tgt.ticket.length <= 0)
        return kNoTicket;
    if (int32_t rc = refuseWeakKey(tgt.keyblock, tgt.server); rc != 0)
        return rc;
    Keyblock *sessionKey = const_cast<Keyblock *>(&tgt.keyblock);

    der::KdcReq req{};
    req.msg_type = 12;
    req.kdc_options = kdcOptions;
    req.server = server;
    req.from = times.starttime;
    req.till = times.endtime;
    req.rtime = times.renew_till;
    int32_t usec = 0;
    reply.requestTime = localTime(&usec);
    usec *= 100; // units of 100 microseconds
    req.nonce = reply.nonce = requestNonce();
    req.addresses = addresses;

    SealedData authSealed;
    if (authData && authData[0]) {
        if (!kvValidEtype(sessionKey->keytype))
            return kUnsupportedEtype;
        Buffer *encoded = nullptr;
        if (int32_t rc = der::encodeAuthorizationData(authData, &encoded); rc != 0)
            return rc;
        Owned<Buffer> plain(encoded);
        if (int32_t rc = seal(der::bytesOf(*plain), sessionKey->keytype, sessionKey, nullptr, authSealed.data,
                                    kUsageTgsAuthData); rc != 0)
            return rc;
        req.authorization_data = authSealed.data;
    }

    Owned<int32_t> contextEtypes;
    if (etypes) {
        for (int32_t i = 0; i < etypeCount; ++i)
            if (!kvValidEtype(etypes[i]))
                return kUnsupportedEtype;
        req.etypes = const_cast<int32_t *>(etypes);
        req.etype_count = etypeCount;
    } else {
        int32_t *list = nullptr;
        if (int32_t rc = k5CtxGetETypes(ctx, 0, &req.etype_count, &list); rc != 0)
            return rc;
        contextEtypes.reset(list);
        req.etypes = list;
    }

    Owned<Ticket> second;
    Ticket *secondList[2] = {nullptr, nullptr};
    if (secondTicket && secondTicket->length > 0) {
        Ticket *t = nullptr;
        if (int32_t rc = der::decodeTicket(der::bytesOf(*secondTicket), &t, nullptr); rc != 0)
            return rc;
        second.reset(t);
        secondList[0] = t;
        req.second_ticket = secondList;
    }

    // The authenticator vouches for the request body through its checksum.
    Buffer *bodyRaw = nullptr;
    if (int32_t rc = der::encodeKdcReqBody(req, &bodyRaw); rc != 0)
        return rc;
    Owned<Buffer> body(bodyRaw);
    Checksum sum{};
    if (int32_t rc = checksum(checksumTypeFor(ctx->kdc_req_sumtype, sessionKey), der::bytesOf(*body), sessionKey, sum,
                                    kUsageTgsReqChecksum); rc != 0)
        return rc;
    Authenticator auth{};
    auth.client = tgt.client;
    auth.checksum = &sum;
    auth.ctime = reply.requestTime;
    auth.cusec = usec;
    auth.authorization_data = tgt.authorization_data;
    Buffer *authRaw = nullptr;
    int32_t rc = der::encodeAuthenticator(auth, &authRaw);
    kvFree(sum.contents);
    if (rc != 0)
        return rc;
    Owned<Buffer> authPlain(authRaw);
    SealedData authenticator;
    if (!kvValidEtype(sessionKey->keytype))
        rc = kUnsupportedEtype;
    else
        rc = seal(der::bytesOf(*authPlain), sessionKey->keytype, sessionKey, nullptr, authenticator.data,
                  kUsageTgsAuthenticator);
    wipe(authPlain->data, size_t(authPlain->length));
    if (rc != 0)
        return rc;

    Ticket *tgtTicket = nullptr;
    if (rc = der::decodeTicket(der::bytesOf(tgt.ticket), &tgtTicket, nullptr); rc != 0)
        return rc;
    Owned<Ticket> ticket(tgtTicket);
    der::ApReq ap{};
    ap.ap_options = 0;
    ap.ticket = tgtTicket;
    ap.authenticator = authenticator.data;
    Buffer *apRaw = nullptr;
    if (rc = der::encodeApReq(ap, &apRaw); rc != 0)
        return rc;
    Owned<Buffer> apReq(apRaw);

    PAData tgsPa{1, apReq->length, apReq->data};
    PAData *padata[2] = {&tgsPa, nullptr};
    req.padata = padata;
    Buffer *requestRaw = nullptr;
    if (rc = der::encodeTgsReq(req, &requestRaw); rc != 0)
        return rc;
    Owned<Buffer> request(requestRaw);
    Buffer *answer = nullptr;
    rc = net::sendToKdc(*request, realmOf(server), &answer);
    reply.raw.reset(answer);
    return rc;
}

int32_t checkTgsReply(const KdcRep &rep, const Creds &tgt, const Principal *server, int32_t options,
                      const TicketTimes &asked, const TgsReply &sent, int32_t skew)
{
    const EncKdcRepPart &part = *rep.enc_part2;
    const TicketTimes &t = part.times;
    const bool ok =
        k5PrincipalCompare(rep.client, tgt.client) && k5PrincipalCompare(part.server, server) && rep.ticket &&
        k5PrincipalCompare(rep.ticket->server, server) && part.nonce == sent.nonce &&
        !((options & kOptPostdated) && asked.starttime != 0 && t.starttime != asked.starttime) &&
        t.endtime <= asked.endtime &&
        !((options & kOptRenewable) && asked.renew_till != 0 && t.renew_till > asked.renew_till) &&
        !((options & kOptRenewableOk) && !(options & kOptRenewable) && (part.flags & kFlagRenewable) &&
          asked.endtime != 0 &&
          t.renew_till > asked.endtime);
    if (!ok)
        return kReplyModified;
    if (asked.starttime == 0 && std::abs(int64_t(t.starttime ? t.starttime : t.authtime) - sent.requestTime) >= skew)
        return kClockSkew;
    return 0;
}

} // namespace

int32_t credsViaTgt(Ctx *ctx, const Creds &tgt, int32_t kdcOptions, Address **addresses, Creds &in, Creds **out)
{
    if (out)
        *out = nullptr;
    if (!k5PrincipalCompare(tgt.client, in.client))
        return kPrincipalMismatch;
    if (!tgt.ticket.data || tgt.ticket.length <= 0)
        return kNoTicket;
    const bool userToUser = (kdcOptions & kOptEncTktInSkey) != 0;
    if (userToUser && in.second_ticket.length <= 0)
        return kMissingSecondTicket;

    int32_t single[1] = {in.keyblock.keytype};
    const int32_t *etypes = in.keyblock.keytype != 0 ? single : nullptr;

    if (in.times.authtime == 0)
        in.times.authtime = tgt.times.authtime;
    if (in.times.starttime == 0)
        in.times.starttime = tgt.times.starttime;
    if (in.times.endtime == 0)
        in.times.endtime = tgt.times.endtime;
    if (in.times.renew_till == 0)
        in.times.renew_till = tgt.times.renew_till;

    TgsReply sent;
    int32_t rc = tgsRequest(ctx, kdcOptions, in.times, etypes, etypes ? 1 : 0, in.server, addresses,
                            in.authorization_data, userToUser ? &in.second_ticket : nullptr, tgt, sent);
    if (rc != 0)
        return rc;
    const auto bytes = der::bytesOf(*sent.raw);
    if (!der::isTgsRep(bytes)) {
        if (der::isKrbError(bytes)) {
            KrbError *error = nullptr;
            rc = der::decodeKrbError(bytes, &error, nullptr);
            if (rc != 0)
                return rc;
            rc = kdcErrorStatus(error->error);
            k5FreeError(error);
            return rc;
        }
        return kWrongMessageType;
    }
    KdcRep *rawRep = nullptr;
    if (rc = der::decodeKdcRep(bytes, &rawRep, nullptr); rc != 0)
        return rc;
    Owned<KdcRep> rep(rawRep);
    EncKdcRepPart *part = nullptr;
    if (rc = open(rep->enc_part, const_cast<Keyblock *>(&tgt.keyblock), nullptr, der::decodeEncKdcRepPart, &part,
                 kUsageTgsRep);
        rc != 0)
        return rc;
    rep->enc_part2 = part; // released (the key wiped) with the reply
    if (rep->msg_type != 13)
        return kWrongMessageType;
    if (rc = checkTgsReply(*rep, tgt, in.server, kdcOptions, in.times, sent, clockSkew(ctx)); rc != 0)
        return rc;
    if (!out)
        return 0;

    auto *creds = static_cast<Creds *>(k5Malloc(sizeof(Creds)));
    if (!creds)
        return kNoMemory;
    std::memset(creds, 0, sizeof *creds);
    rc = k5CopyPrincipal(rep->client, &creds->client);
    if (rc == 0)
        rc = k5CopyPrincipal(part->server, &creds->server);
    if (rc == 0)
        rc = kvKeyblockCopyContents(part->session, &creds->keyblock);
    creds->times = part->times;
    creds->ticket_flags = part->flags;
    creds->is_skey = userToUser ? 1 : 0;
    if (rc == 0 && userToUser)
        rc = k5DataToBuffer(in.second_ticket.length, in.second_ticket.data, &creds->second_ticket);
    if (rc == 0)
        rc = k5CopyAddresses(part->caddrs && part->caddrs[0] ? part->caddrs : addresses, &creds->addresses);
    // The ticket is kept as the KDC sent it; encoded anew only from a reply
    // that was not in the definite-length form.
    const auto ticketBytes = der::kdcRepTicketBytes(bytes);
    if (rc == 0 && ticketBytes) {
        rc = k5DataToBuffer(int32_t(ticketBytes->size()), ticketBytes->data(), &creds->ticket);
    } else if (rc == 0) {
        Buffer *ticket = nullptr;
        rc = der::encodeTicket(*rep->ticket, &ticket);
        if (rc == 0) {
            creds->ticket.length = ticket->length;
            creds->ticket.data = ticket->data;
            ticket->data = nullptr;
            k5FreeBuffer(ticket);
        }
    }
    if (rc != 0) {
        k5FreeCreds(creds);
        return rc;
    }
    *out = creds;
    return 0;
}

} // namespace kavtec::krb5::proto
