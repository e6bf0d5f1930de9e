// The initial-ticket exchange with a password or a key table (AS-REQ /
// AS-REP): the request, its preauthentication rounds, the checks on the
// reply and the credentials stored; and k5Init.
#include "krb5/core/export_guard.h"
#include "krb5/asn1/der.h"
#include "krb5/ccache/ccache.h"
#include "krb5/config/config.h"
#include "krb5/core/principal_parse.h"
#include "krb5/net/net.h"
#include "krb5/proto/exchange.h"
#include "krb5/proto/preauth.h"
#include "krb5/proto/seal.h"

#include <kavtec/kvkrb5.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace kavtec::krb5::proto {

namespace {

// A KDC that keeps asking for preauthentication is not followed forever.
constexpr int kMaxPreauthRounds = 4;

// k5SetAddressless's choice for this process: -1 the configuration's.
std::atomic<int32_t> addressPolicy{-1};

struct Free {
    void operator()(KdcRep *p) const { k5FreeKdcRep(p); }
    void operator()(KrbError *p) const { k5FreeError(p); }
    void operator()(Buffer *p) const { k5FreeBuffer(p); }
    void operator()(Keyblock *p) const { kvKeyblockFree(p); }
    void operator()(Address **p) const { k5FreeAddresses(p); }
    void operator()(int32_t *p) const { k5Free(p); }
    void operator()(Principal *p) const { k5FreePrincipal(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// A PA-DATA list owned as a vector of entries.
struct PadataList {
    std::vector<PAData *> entries;
    ~PadataList() { clear(); }
    void clear()
    {
        for (PAData *p : entries) {
            if (p) {
                k5Free(p->contents);
                k5Free(p);
            }
        }
        entries.clear();
    }
    // Takes over a decoded, null-terminated list.
    void adopt(PAData **list)
    {
        clear();
        for (PAData **p = list; p && *p; ++p)
            entries.push_back(*p);
        k5Free(list);
    }
};

struct Reply {
    Owned<KdcRep> asRep;
    Owned<KrbError> error;
    std::vector<uint8_t> ticket; // the ticket's bytes as the KDC sent them
};

// Sends one AS-REQ and sorts the answer.
int32_t sendAsRequest(der::KdcReq &req, std::string_view realm, int32_t &requestTime, Reply &reply)
{
    int32_t usec = 0;
    requestTime = localTime(&usec);
    req.nonce = requestNonce();
    Buffer *encoded = nullptr;
    if (int32_t rc = der::encodeAsReq(req, &encoded); rc != 0)
        return rc;
    Owned<Buffer> request(encoded);
    Buffer *raw = nullptr;
    if (int32_t rc = net::sendToKdc(*request, realm, &raw); rc != 0)
        return rc;
    Owned<Buffer> answer(raw);
    const auto bytes = der::bytesOf(*answer);

    if (der::isKrbError(bytes)) {
        KrbError *error = nullptr;
        if (int32_t rc = der::decodeKrbError(bytes, &error, nullptr); rc != 0)
            return rc;
        reply.error.reset(error);
        return 0;
    }
    if (!der::isAsRep(bytes)) {
        // A version 4 error reply: its second octet is 10 or 11 (the
        // message type with the byte-order bit) after a version octet of
        // 4 or the first octet of our request.
        if (bytes.size() >= 2 && (bytes[1] & ~1u) == 10 && (bytes[0] == 4 || bytes[0] == request->data[0]))
            return kVersion4Reply;
        return kWrongMessageType;
    }
    KdcRep *rep = nullptr;
    if (int32_t rc = der::decodeAsRep(bytes, &rep, nullptr); rc != 0)
        return rc;
    reply.asRep.reset(rep);
    if (rep->msg_type != 11) {
        reply.asRep.reset();
        return kWrongMessageType;
    }
    if (const auto ticket = der::kdcRepTicketBytes(bytes))
        reply.ticket.assign(ticket->begin(), ticket->end());
    return 0;
}

// An enterprise name (RFC 6806): one component that holds an "@" (a user
// principal name such as alice@corp.example, typed as alice\@corp.example
// or with kvk kinit -E), asked for in the realm of the client.
constexpr int32_t kNameTypeEnterprise = 10;

bool isEnterpriseName(const Principal &p)
{
    return p.count == 1 && p.components && p.components[0].data && p.components[0].length > 0 &&
           std::memchr(p.components[0].data, '@', size_t(p.components[0].length)) != nullptr;
}

// The checks on a decrypted AS reply against the request. A request that
// asked for canonicalization takes the client name the KDC returned (the
// reply is sealed with the key of the password given, so only the KDC
// could have named it).
int32_t checkReply(const KdcRep &rep, const der::KdcReq &req, int32_t requestTime, int32_t skew)
{
    const EncKdcRepPart &part = *rep.enc_part2;
    const TicketTimes &t = part.times;
    const bool clientOk = (req.kdc_options & kOptCanonicalize) ? rep.client != nullptr
                                                               : k5PrincipalCompare(rep.client, req.client);
    const bool ok =
        clientOk && k5PrincipalCompare(part.server, req.server) &&
        rep.ticket && k5PrincipalCompare(rep.ticket->server, req.server) && part.nonce == req.nonce &&
        (req.from == 0 || t.starttime == req.from) && (req.till == 0 || t.endtime <= req.till) &&
        !((req.kdc_options & kOptRenewable) && req.rtime != 0 && t.renew_till > req.rtime) &&
        // renewable-ok bounds the renewal time by the end time asked for only
        // when no renewal time was asked for itself.
        !((req.kdc_options & kOptRenewableOk) && !(req.kdc_options & kOptRenewable) && (part.flags & kFlagRenewable) &&
          req.till != 0 &&
          t.renew_till > req.till);
    if (!ok)
        return kReplyModified;
    if (req.from == 0 && std::abs(int64_t(t.starttime) - requestTime) >= skew)
        return kClockSkew;
    return 0;
}

// Fills the credentials from the checked reply. The ticket is kept as the
// KDC sent it (ticketBytes), encoded anew only from a reply that was not
// in the definite-length form.
int32_t completeCreds(const KdcRep &rep, std::span<const uint8_t> ticketBytes, Creds &creds)
{
    const EncKdcRepPart &part = *rep.enc_part2;
    int32_t rc = kvKeyblockCopyContents(part.session, &creds.keyblock);
    creds.times = part.times;
    creds.is_skey = 0;
    creds.ticket_flags = part.flags;
    if (rc == 0)
        rc = k5CopyAddresses(part.caddrs, &creds.addresses);
    if (rc == 0 && !ticketBytes.empty()) {
        rc = k5DataToBuffer(int32_t(ticketBytes.size()), ticketBytes.data(), &creds.ticket);
    } else if (rc == 0) {
        Buffer *ticket = nullptr;
        rc = der::encodeTicket(*rep.ticket, &ticket);
        if (rc == 0) {
            creds.ticket.length = ticket->length;
            creds.ticket.data = ticket->data;
            ticket->data = nullptr;
            k5FreeBuffer(ticket);
        }
    }
    return rc;
}

void dropCompletion(Creds &creds)
{
    if (creds.keyblock.contents) {
        wipe(creds.keyblock.contents, creds.keyblock.length);
        kvFree(creds.keyblock.contents);
    }
    creds.keyblock.contents = nullptr;
    creds.keyblock.length = 0;
    k5FreeAddresses(creds.addresses);
    creds.addresses = nullptr;
    k5Free(creds.ticket.data);
    creds.ticket = Buffer{};
}

// The client's key of an exchange that stores nothing (keyOut): the key
// that opened the reply and the key version the reply named (0 when it
// named none).
struct ClientKey {
    Keyblock *key = nullptr;
    uint32_t kvno = 0;
};

// What an exchange may do otherwise than k5Init: take a key table's keys
// (tableKeys), offer only the given types (onlyTypes), and hand out the
// client's key instead of storing the ticket (keyOut).
struct ExchangeChoices {
    std::span<const Keyblock *const> tableKeys = {};
    std::span<const int32_t> onlyTypes = {};
    ClientKey *keyOut = nullptr;
};

// One AS-REQ with everything it points into: the types it offers and the
// host's addresses live as long as the request does.
struct AsRequest {
    der::KdcReq req{};
    Owned<int32_t> contextTypes;       // the context's list
    std::vector<int32_t> initialTypes; // the list offered when it is not the context's
    Owned<Address *> localAddresses;
    PadataList asked;                  // what the next round answers (at first: the caller's types, empty)

    AsRequest() = default;
    AsRequest(const AsRequest &) = delete;
    AsRequest &operator=(const AsRequest &) = delete;

    std::span<const int32_t> offered() const
    {
        return {req.etypes, size_t(req.etype_count > 0 ? req.etype_count : 0)};
    }
};

// Builds the request for creds. The client's key comes from its password,
// or (with tableKeys) is one of a key table's keys: the request then offers
// only the types it has keys for, so that the KDC cannot choose one it has
// not.
int32_t buildRequest(Ctx *ctx, int32_t defaultOptions, Address **addresses, const int32_t *paTypes, Creds &creds,
                     const ExchangeChoices &choices, AsRequest &request)
{
    const std::span<const Keyblock *const> tableKeys = choices.tableKeys;
    const std::string_view realm = realmOf(creds.client);
    int32_t etypeCount = 0, *etypeList = nullptr;
    if (int32_t rc = k5CtxGetETypes(ctx, 0, &etypeCount, &etypeList); rc != 0)
        return rc;
    request.contextTypes.reset(etypeList);
    // A realm (or the machine) may name the initial request's own list in
    // ASEncTypes; the ticket-granting list serves both otherwise.
    std::vector<int32_t> &initialTypes = request.initialTypes;
    if (auto configured = config::findRealm(realm); configured && !configured->asEncTypes.empty()) {
        initialTypes = config::typesInEffect(
            realm, std::vector<int32_t>(configured->asEncTypes.begin(), configured->asEncTypes.end()));
        etypeCount = int32_t(initialTypes.size());
    }
    if (!choices.onlyTypes.empty()) {
        initialTypes.assign(choices.onlyTypes.begin(), choices.onlyTypes.end());
        etypeCount = int32_t(initialTypes.size());
    }
    if (!tableKeys.empty()) {
        std::vector<int32_t> configured = initialTypes.empty()
                                              ? std::vector<int32_t>(etypeList, etypeList + std::max(etypeCount, 0))
                                              : initialTypes;
        initialTypes.clear();
        for (int32_t t : configured)
            if (std::any_of(tableKeys.begin(), tableKeys.end(), [t](const Keyblock *k) { return k->keytype == t; }))
                initialTypes.push_back(t);
        if (initialTypes.empty())
            return kNoKeytabEntry;
        etypeCount = int32_t(initialTypes.size());
    }
    // Addressless tickets survive a change of network and NAT; the host's
    // addresses are named only where the process or the realm wants them.
    bool addressless = false;
    if (const int32_t chosen = addressPolicy.load(std::memory_order_relaxed); chosen >= 0)
        addressless = chosen == 1;
    else if (auto configured = config::findRealm(realm); configured && configured->addressless >= 0)
        addressless = configured->addressless == 1;
    if (!addresses && !addressless) {
        Address **local = nullptr;
        if (int32_t rc = k5osLocalAddr(&local); rc != 0)
            return rc;
        request.localAddresses.reset(local);
        addresses = local;
    }

    der::KdcReq &req = request.req;
    req.msg_type = 10;
    req.kdc_options = int32_t(ctx->options) | defaultOptions;
    req.client = creds.client;
    if (isEnterpriseName(*creds.client)) {
        creds.client->name_type = kNameTypeEnterprise;
        req.kdc_options |= kOptCanonicalize;
    }
    req.server = creds.server;
    req.from = creds.times.starttime;
    req.till = creds.times.endtime;
    req.rtime = creds.times.renew_till;
    req.etype_count = etypeCount;
    req.etypes = initialTypes.empty() ? etypeList : initialTypes.data();
    req.addresses = addresses;

    // The types the caller asks for are sent at once, as empty entries.
    for (const int32_t *t = paTypes; t && *t; ++t) {
        auto *pa = static_cast<PAData *>(k5Malloc(sizeof(PAData)));
        if (!pa)
            return kNoMemory;
        *pa = PAData{*t, 0, nullptr};
        request.asked.entries.push_back(pa);
    }
    return 0;
}

// Sends the request, and again with the preauthentication the KDC asks for
// while it asks (up to kMaxPreauthRounds), until it answers with a ticket.
// A KDC error ends the exchange with its status and is kept in the context.
int32_t preauthRounds(Ctx *ctx, std::string_view realm, AsRequest &request, const PreauthInput &preauth,
                      Reply &reply, KeyChoice &chosen, int32_t &requestTime)
{
    der::KdcReq &req = request.req;
    for (int round = 0;; ++round) {
        PadataList padata;
        if (int32_t rc = buildPadata(preauth, request.asked.entries, padata.entries, chosen); rc != 0)
            return rc;
        padata.entries.push_back(nullptr);
        req.padata = padata.entries.size() > 1 ? padata.entries.data() : nullptr;
        reply = Reply{};
        int32_t rc = sendAsRequest(req, realm, requestTime, reply);
        padata.entries.pop_back();
        req.padata = nullptr;
        if (rc != 0)
            return rc;
        if (!reply.error)
            return 0;
        KrbError *error = reply.error.get();
        if (error->error == kPreauthRequired && error->e_data.length > 0 && round + 1 < kMaxPreauthRounds) {
            PAData **wanted = nullptr;
            rc = der::decodeMethodData(der::bytesOf(error->e_data), &wanted, nullptr);
            if (rc != 0) {
                keepKdcError(ctx, reply.error.release());
                return rc;
            }
            request.asked.adopt(wanted);
            continue;
        }
        const int32_t code = kdcErrorStatus(error->error);
        keepKdcError(ctx, reply.error.release());
        return code;
    }
}

// Opens the reply's encrypted part with the client's key (key: the key
// that opened it) and checks the types the KDC chose.
int32_t openReply(KdcRep &rep, std::span<const int32_t> offeredTypes, PasswordKeys &passwordKeys,
                  const KeyChoice &chosen, const Principal *client, Owned<Keyblock> &key)
{
    // The reply is read only in a type the request offered, whatever the
    // KDC (or someone on the path) chose.
    if (!offered(offeredTypes, rep.enc_part.etype))
        return kWrongEncryptionType;
    ReplyKey replyKey{rep.enc_part.etype, passwordKeys, client};
    int32_t prc = processPadata(rep.padata, replyKey);
    key.reset(replyKey.key);
    if (prc != 0)
        return prc;
    if (!rep.enc_part2) {
        // Unless the reply's padata decided the key, it is made anew from
        // the password for the reply's own etype: with the salt and
        // parameters the KDC named for that etype while asking for
        // preauthentication, else the client's default salt.
        if (!key) {
            Keyblock *rawKey = nullptr;
            const bool named = chosen.named && chosen.etype == rep.enc_part.etype;
            std::vector<uint8_t> salt = named && chosen.haveSalt ? chosen.salt : defaultSalt(client);
            const int32_t rc = passwordKeys.key(rep.enc_part.etype, salt, &rawKey,
                                                named ? std::span<const uint8_t>(chosen.params) : std::span<const uint8_t>());
            wipe(salt.data(), salt.size());
            if (rc != 0)
                return rc;
            key.reset(rawKey);
        }
        EncKdcRepPart *part = nullptr;
        if (int32_t rc = open(rep.enc_part, key.get(), nullptr, der::decodeEncKdcRepPart, &part, kUsageAsRep); rc != 0)
            return rc;
        rep.enc_part2 = part;
    }
    // So is the session key: a KDC cannot hand out a weaker one.
    if (!rep.enc_part2->session || !offered(offeredTypes, rep.enc_part2->session->keytype))
        return kWrongEncryptionType;
    if (rep.enc_part2->times.starttime == 0)
        rep.enc_part2->times.starttime = rep.enc_part2->times.authtime;
    return 0;
}

// Completes creds from the checked reply and stores them in the cache. With
// replaceCache the cache is initialized for the context's principal just
// before, so that a failed exchange leaves the cache (its tickets and its
// principal) exactly as it was.
int32_t storeCredentials(Ctx *ctx, CCache *cache, Creds &creds, Reply &reply, const der::KdcReq &req,
                         bool replaceCache, KdcRep **replyOut)
{
    const KdcRep &rep = *reply.asRep;
    int32_t rc = completeCreds(rep, reply.ticket, creds);
    // The canonical name the KDC returned owns the cache and its tickets.
    const Principal *canonical =
        (req.kdc_options & kOptCanonicalize) && !k5PrincipalCompare(rep.client, req.client) ? rep.client : nullptr;
    if (rc == 0 && canonical)
        rc = ccache::initializeFor(cache, canonical);
    else if (rc == 0 && replaceCache)
        rc = k5ccInitialize(ctx, cache);
    Creds stored = creds;
    if (canonical)
        stored.client = const_cast<Principal *>(canonical);
    if (rc == 0)
        rc = k5ccStoreCred(cache, &stored);
    if (rc != 0) {
        dropCompletion(creds);
        return rc;
    }
    if (replyOut)
        *replyOut = reply.asRep.release();
    return 0;
}

// The whole exchange: the request, its preauthentication rounds, the checks
// on the reply, and the credentials stored (or, with keyOut, the client's
// key handed out instead).
int32_t initialTicket(Ctx *ctx, Address **addresses, const int32_t *paTypes, std::span<const uint8_t> password,
                      CCache *cache, Creds *creds, KdcRep **replyOut, bool replaceCache,
                      const ExchangeChoices &choices = {})
{
    ClientKey *const keyOut = choices.keyOut;
    int32_t defaultOptions = 0;
    if (int32_t rc = k5CtxGetKdcDefOpts(ctx, &defaultOptions); rc != 0)
        return rc;
    ctx->last_error = 0;
    keepKdcError(ctx, nullptr);
    if (!creds || !creds->client || !creds->server || (!cache && !keyOut))
        return kInvalidArgument;
    const std::string_view realm = realmOf(creds->client);
    if (realm != realmOf(creds->server))
        return kRealmMismatch;
    const int32_t skew = clockSkew(ctx);

    AsRequest request;
    if (int32_t rc = buildRequest(ctx, defaultOptions, addresses, paTypes, *creds, choices, request); rc != 0)
        return rc;
    PasswordKeys passwordKeys = choices.tableKeys.empty() ? PasswordKeys(password) : PasswordKeys(choices.tableKeys);
    const PreauthInput preauth{creds->client, request.offered(), passwordKeys};
    Reply reply;
    KeyChoice chosen;
    int32_t requestTime = 0;
    if (int32_t rc = preauthRounds(ctx, realm, request, preauth, reply, chosen, requestTime); rc != 0)
        return rc;

    KdcRep &rep = *reply.asRep;
    Owned<Keyblock> key;
    if (int32_t rc = openReply(rep, request.offered(), passwordKeys, chosen, creds->client, key); rc != 0)
        return rc;
    if (int32_t rc = checkReply(rep, request.req, requestTime, skew); rc != 0)
        return rc;

    if (keyOut) {
        // Only the key that opened the reply is wanted, with its version.
        keyOut->kvno = rep.enc_part.kvno;
        return kvKeyblockCopy(key.get(), &keyOut->key) == 0 ? 0 : kNoMemory;
    }
    return storeCredentials(ctx, cache, *creds, reply, request.req, replaceCache, replyOut);
}

int32_t passwordExchange(Ctx *ctx, Address **addresses, const int32_t *paTypes, int32_t passwordLength,
                         const char *password, CCache *cache, Creds *creds, KdcRep **reply, bool replaceCache)
{
    if (reply)
        *reply = nullptr;
    if (passwordLength < 0 || (passwordLength > 0 && !password))
        return kInvalidArgument;
    std::span<const uint8_t> pw(reinterpret_cast<const uint8_t *>(password), size_t(passwordLength));
    int32_t rc = initialTicket(ctx, addresses, paTypes, pw, cache, creds, reply, replaceCache);
    // A context that failed its own check is not written to.
    if (rc != K5_E_BAD_CONTEXT_VERSION && rc != K5_E_NO_CONTEXT && rc != K5_E_CONTEXT_INVALID)
        ctx->last_error = rc;
    return rc;
}

// The newest key of every type that entries hold for client.
std::vector<const Keyblock *> tableKeysOf(KeytabEntry *const *entries, const Principal *client)
{
    std::vector<const Keyblock *> keys;
    for (KeytabEntry *const *p = entries; *p; ++p) {
        const KeytabEntry *newest = nullptr;
        if (k5ktFindKey(entries, client, (*p)->key.keytype, &newest) != 0 || newest != *p)
            continue;
        if (std::none_of(keys.begin(), keys.end(), [&](const Keyblock *k) { return k->keytype == newest->key.keytype; }))
            keys.push_back(&newest->key);
    }
    return keys;
}

// Re-initializes the context's cache for its principal with a new
// ticket-granting ticket from exchange, with the context's lifetimes and the
// realm's preauthentication list.
template <class Exchange> int32_t initContextCache(Ctx *ctx, Exchange &&exchange)
{
    int32_t renewLifetime = 0, lifetime = 0;
    if (int32_t rc = k5CtxGetOptions(ctx, nullptr, nullptr, &renewLifetime, &lifetime); rc != 0)
        return rc;
    CCache *cache = nullptr;
    if (int32_t rc = k5ccResolveInternal(ctx, &cache); rc != 0)
        return rc;
    // The cache is emptied for the new ticket only once the exchange has
    // succeeded (passwordExchange), never before it.
    Creds creds{};
    int32_t rc = k5ParseName(ctx, &creds.client);
    if (rc == 0) {
        const std::string tgs = config::tgsName();
        const std::string_view realm = realmOf(creds.client);
        std::string_view components[] = {tgs, realm};
        rc = buildPrincipal(realm, components, &creds.server);
    }
    if (rc == 0) {
        const int32_t now = localTime(nullptr);
        creds.times.starttime = 0;
        creds.times.endtime = now + lifetime;
        creds.times.renew_till = renewLifetime != 0 ? now + renewLifetime : 0;
        // The realm's preauthentication list, each byte one type, ended by 0.
        std::vector<int32_t> paTypes;
        if (ctx->realm)
            for (int i = 0; i < ctx->realm->defaults.PreAuthListCount && i < 11; ++i)
                paTypes.push_back(ctx->realm->defaults.PreAuthList[i]);
        paTypes.push_back(0);
        rc = exchange(paTypes.data(), cache, creds);
    }
    k5FreeCredContents(&creds);
    k5ccClose(&cache);
    return rc;
}

} // namespace

} // namespace kavtec::krb5::proto

using namespace kavtec::krb5;
using namespace kavtec::krb5::proto;

extern "C" {

KVKRB5_API int32_t k5SetAddressless(int32_t mode) noexcept
{
    if (mode < -1 || mode > 1)
        return kInvalidArgument;
    addressPolicy.store(mode, std::memory_order_relaxed);
    return 0;
}

KVKRB5_API int32_t k5GetInTktWithPassword(Ctx *ctx, Address **addresses, const int32_t *pa_types,
                                          int32_t password_length, const char *password, CCache *cache,
                                          Creds *creds, KdcRep **reply) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        return passwordExchange(ctx, addresses, pa_types, password_length, password, cache, creds, reply, false);
    });
}

KVKRB5_API int32_t k5Init(Ctx *ctx, int32_t password_length, const char *password) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!password || password_length <= 0)
            return kInvalidArgument;
        return initContextCache(ctx, [&](const int32_t *paTypes, CCache *cache, Creds &creds) {
            return passwordExchange(ctx, nullptr, paTypes, password_length, password, cache, &creds, nullptr, true);
        });
    });
}

KVKRB5_API int32_t k5GetInTktWithKeytab(Ctx *ctx, Address **addresses, const int32_t *pa_types,
                                        KeytabEntry *const *entries, CCache *cache, Creds *creds, KdcRep **reply) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (reply)
            *reply = nullptr;
        if (!entries || !creds || !creds->client)
            return kInvalidArgument;
        const std::vector<const Keyblock *> keys = tableKeysOf(entries, creds->client);
        if (keys.empty())
            return kNoKeytabEntry;
        int32_t rc = initialTicket(ctx, addresses, pa_types, {}, cache, creds, reply, false, ExchangeChoices{keys});
        if (rc != K5_E_BAD_CONTEXT_VERSION && rc != K5_E_NO_CONTEXT && rc != K5_E_CONTEXT_INVALID)
            ctx->last_error = rc;
        return rc;
    });
}

KVKRB5_API int32_t k5ktKeysFromPassword(Ctx *ctx, const Principal *client, const int32_t *etypes,
                                        int32_t password_length, const char *password, KeytabEntry ***entries) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!entries)
            return kInvalidArgument;
        *entries = nullptr;
        if (!ctx || !client || !etypes || !*etypes || password_length <= 0 || !password)
            return kInvalidArgument;
        std::span<const uint8_t> pw(reinterpret_cast<const uint8_t *>(password), size_t(password_length));
        std::vector<KeytabEntry *> made;
        auto release = [&] {
            for (KeytabEntry *e : made) {
                KeytabEntry *one[2] = {e, nullptr};
                KeytabEntry **list = static_cast<KeytabEntry **>(kvMalloc(sizeof one));
                if (list) {
                    std::memcpy(list, one, sizeof one);
                    k5ktFreeEntries(list);
                }
            }
            made.clear();
        };
        int32_t last = 0;
        const int32_t now = int32_t(::time(nullptr));
        for (const int32_t *t = etypes; *t; ++t) {
            Creds creds{};
            int32_t rc = k5CopyPrincipal(client, &creds.client);
            const std::string tgs = config::tgsName();
            const std::string_view realm = realmOf(client);
            std::string_view components[] = {tgs, realm};
            if (rc == 0)
                rc = buildPrincipal(realm, components, &creds.server);
            int32_t lifetime = 0;
            k5CtxGetOptions(ctx, nullptr, nullptr, nullptr, &lifetime);
            creds.times.endtime = localTime(nullptr) + (lifetime > 0 ? lifetime : 3600);
            // One exchange per type, offering that type alone: the KDC names the
            // salt and parameters of exactly that key, and the reply opening
            // proves the key right.
            ClientKey key;
            const int32_t only[] = {*t};
            if (rc == 0) {
                std::vector<int32_t> paTypes;
                if (ctx->realm)
                    for (int i = 0; i < ctx->realm->defaults.PreAuthListCount && i < 11; ++i)
                        paTypes.push_back(ctx->realm->defaults.PreAuthList[i]);
                paTypes.push_back(0);
                rc = initialTicket(ctx, nullptr, paTypes.data(), pw, nullptr, &creds, nullptr, false,
                                   ExchangeChoices{{}, only, &key});
            }
            k5FreeCredContents(&creds);
            if (rc != 0) {
                last = rc;
                continue;
            }
            auto *e = static_cast<KeytabEntry *>(kvMalloc(sizeof(KeytabEntry)));
            if (!e) {
                kvKeyblockFree(key.key);
                release();
                return kNoMemory;
            }
            std::memset(e, 0, sizeof *e);
            if (k5CopyPrincipal(client, &e->principal) != 0) {
                kvFree(e);
                kvKeyblockFree(key.key);
                release();
                return kNoMemory;
            }
            e->timestamp = uint32_t(now);
            e->kvno = key.kvno;
            e->key = *key.key; // takes over the contents
            kvFree(key.key);
            made.push_back(e);
        }
        if (made.empty())
            return last ? last : kNoKeytabEntry;
        auto **list = static_cast<KeytabEntry **>(kvMalloc(uint32_t(sizeof(KeytabEntry *) * (made.size() + 1))));
        if (!list) {
            release();
            return kNoMemory;
        }
        std::copy(made.begin(), made.end(), list);
        list[made.size()] = nullptr;
        *entries = list;
        return 0;
    });
}

KVKRB5_API int32_t k5InitWithKeytab(Ctx *ctx, KeytabEntry *const *entries) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!entries)
            return kInvalidArgument;
        return initContextCache(ctx, [&](const int32_t *paTypes, CCache *cache, Creds &creds) {
            const std::vector<const Keyblock *> keys = tableKeysOf(entries, creds.client);
            if (keys.empty())
                return int32_t(kNoKeytabEntry);
            int32_t rc = initialTicket(ctx, nullptr, paTypes, {}, cache, &creds, nullptr, true, ExchangeChoices{keys});
            if (rc != K5_E_BAD_CONTEXT_VERSION && rc != K5_E_NO_CONTEXT && rc != K5_E_CONTEXT_INVALID)
                ctx->last_error = rc;
            return rc;
        });
    });
}

} // extern "C"
