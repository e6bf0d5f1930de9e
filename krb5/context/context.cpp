// Library contexts: who the user is, where the credentials live, the realm's
// configuration and the ticket options, made plainly or from what a
// credentials cache holds.
#include "krb5/context/context.h"

#include "krb5/ccache/ccache.h"
#include "krb5/ccache/content.h"
#include "krb5/ccache/status.h"
#include "krb5/config/config.h"
#include "krb5/context/temp_default.h"
#include "krb5/core/alloc.h"
#include "krb5/core/export_guard.h"
#include "krb5/core/lifecycle.h"
#include "krb5/core/printable.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace kavtec::krb5 {

namespace {

std::string orEmpty(const char *s) { return s != nullptr ? std::string(s) : std::string(); }

// A principal name may hold "@" only escaped: the realm is given apart.
bool principalNameAcceptable(const std::string &name) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '@') continue;
        if (i == 0 || name[i - 1] != '\\') return false;
    }
    return true;
}

Ctx *newContext() {
    Ctx *ctx = allocZeroed<Ctx>();
    if (ctx != nullptr) {
        ctx->magic = K5_CTX_MAGIC;
        ctx->state = K5_CTX_STATE_INIT;
    }
    return ctx;
}

// Releases what a context holds and the record (no checks).
void releaseContext(Ctx *ctx) {
    if (ctx == nullptr) return;
    freeAuthContext(ctx->auth_ctx);
    ctx->auth_ctx = nullptr;
    ctx->state = K5_CTX_STATE_FREED;
    ctx->magic = ~K5_CTX_MAGIC;
    kvFree(ctx->strings);
    ctx->strings = ctx->principal_name = ctx->cache_name = nullptr;
    k5FreeError(ctx->last_kdc_error);
    ctx->last_kdc_error = nullptr;
    kvFree(ctx->realm);
    ctx->realm = nullptr;
    kvFree(ctx);
}

// The plain initialization: the given names or the current defaults, the
// realm's configuration, options from the realm.
int32_t plainInit(Ctx *ctx, std::string principal, std::string realm, std::string cacheName, int32_t cacheType) {
    const config::UserDefaults current = config::currentDefaults();
    if (principal.empty()) principal = current.principal;
    if (realm.empty()) realm = current.realm;
    CfgRealm *record = config::copyRealm(realm.c_str());
    if (record == nullptr) return config::findRealm(realm) ? kNoMemory : kRealmNotConfigured;
    if (cacheName.empty()) cacheName = realm;
    cacheType = config::resolveCacheType(cacheType);

    const size_t size = principal.size() + 1 + cacheName.size() + 1;
    auto *strings = static_cast<char *>(kvMalloc(static_cast<uint32_t>(size)));
    if (strings == nullptr) {
        kvFree(record);
        return kNoMemory;
    }
    std::memcpy(strings, principal.c_str(), principal.size() + 1);
    std::memcpy(strings + principal.size() + 1, cacheName.c_str(), cacheName.size() + 1);
    kvFree(ctx->strings);
    kvFree(ctx->realm);
    ctx->strings = strings;
    ctx->principal_name = strings;
    ctx->cache_name = strings + principal.size() + 1;
    ctx->cache_type = cacheType;
    ctx->realm = record;
    ctx->kdc_req_sumtype = record->defaults.KDCReqSumType;
    ctx->ap_req_sumtype = record->defaults.ApReqSumType;
    ctx->safe_sumtype = record->defaults.SafeSumType;
    return k5CtxSetOptions(ctx, 0, 0, 0, 0);
}

// The initialization from a cache: the cache's principal fills in what the
// caller left out, and its first credential (the ticket-granting ticket)
// gives the options and, while it lasts, the valid-ticket state. Problems
// with the cache only decide what is taken from it.
int32_t cacheInit(Ctx *ctx, std::string principal, std::string realm, std::string cacheName, int32_t cacheType) {
    const config::UserDefaults current = config::currentDefaults();
    if (cacheName.empty()) cacheName = current.cacheName;
    cacheType = config::resolveCacheType(cacheType);
    const auto realmConfig = config::findRealm(realm.empty() ? current.realm : realm);
    const uint16_t version = realmConfig ? realmConfig->defaults.CacheVersion : 0;

    CCache *cache = nullptr;
    if (ccache::makeHandle(cacheName, cacheType, version, &cache) != 0)
        return plainInit(ctx, principal, realm, cacheName, cacheType);

    bool matched = false;
    Principal *owner = nullptr;
    // One read of the content gives both the principal and the first
    // credential; a sequence that cannot start leaves the principal to a
    // read of its own.
    K5CCCursor cursor = 0;
    const bool started = cache->ops.start_seq == ccache::opStartSeq &&
                         ccache::startSeqWithPrincipal(cache, &cursor, &owner) == 0;
    if (started || cache->ops.get_principal(cache, &owner) == 0) {
        char *ownerName = nullptr;
        char *ownerRealm = nullptr;
        if (k5UnparseFirstName(owner, &ownerName, &ownerRealm) == 0) {
            if (principal.empty()) {
                principal = ownerName;
                matched = true;
            } else {
                matched = principal == ownerName;
            }
            if (realm.empty()) realm = ownerRealm;
            else if (realm != ownerRealm) matched = false;
        }
        k5Free(ownerName);
        k5Free(ownerRealm);
        k5FreePrincipal(owner);
    }

    int32_t rc = plainInit(ctx, principal, realm, cacheName, cacheType);
    if (rc == 0) {
        if (matched) ctx->state = K5_CTX_STATE_NO_TGT;
        Creds first;
        std::memset(&first, 0, sizeof(first));
        bool haveFirst = (started || cache->ops.start_seq(cache, &cursor) == 0) &&
                         cache->ops.next_cred(cache, &cursor, &first) == 0;
        if (!haveFirst) {
            rc = k5CtxSetOptions(ctx, 0, 0, 0, 0);
        } else {
            const TicketTimes &t = first.times;
            // A ticket without a start time starts at its authentication time.
            const int32_t start = t.starttime != 0 ? t.starttime : t.authtime;
            const int32_t renewable = t.renew_till != 0 ? t.renew_till - start : 0;
            rc = k5CtxSetOptions(ctx, (first.ticket_flags & K5_OPT_PROXIABLE) != 0,
                                 (first.ticket_flags & K5_OPT_FORWARDABLE) != 0, renewable, t.endtime - start);
            if (rc == 0 && ctx->state == K5_CTX_STATE_NO_TGT &&
                static_cast<int64_t>(k5osGetLocalTime(nullptr)) < static_cast<int64_t>(t.endtime) + 4) {
                ctx->state = K5_CTX_STATE_VALID_TGT;
                ctx->tgt_endtime = t.endtime;
            }
            k5FreeCredContents(&first);
        }
    }
    cache->ops.end_seq(cache, &cursor);
    k5ccClose(&cache);
    return rc;
}

} // namespace

} // namespace kavtec::krb5

using namespace kavtec::krb5;

extern "C" {

KVKRB5_API int32_t k5CtxInit(int32_t use_cache, const char *principal_name, const char *realm,
                             const char *cache_name, int32_t cache_type, Ctx **out) noexcept {
    if (out == nullptr) return kInvalidArgument;
    *out = nullptr;
    return guardedExport([&] {
        // A library whose start-up was refused makes no contexts, and says why.
        if (const int32_t refused = attachStatus(); refused != 0) return refused;
        tempDefaultAdopt();
        const std::string principal = orEmpty(principal_name);
        if (!principal.empty() && !principalNameAcceptable(principal)) return kInvalidArgument;
        Ctx *ctx = newContext();
        if (ctx == nullptr) return kNoMemory;
        // The new context goes back to the caller only when whole; a failure
        // or an exception on the way releases it.
        const int32_t rc = guardedExport([&] {
            return use_cache == 0 ? plainInit(ctx, principal, orEmpty(realm), orEmpty(cache_name), cache_type)
                                  : cacheInit(ctx, principal, orEmpty(realm), orEmpty(cache_name), cache_type);
        });
        if (rc != 0) {
            releaseContext(ctx);
            return rc;
        }
        *out = ctx;
        return 0;
    });
}

KVKRB5_API int32_t k5CtxFree(Ctx *ctx) noexcept {
    if (ctx == nullptr) return 0;
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    releaseContext(ctx);
    return 0;
}

KVKRB5_API int32_t k5CtxCopy(Ctx *source, const char *cache_name, int32_t cache_type, Ctx **out) noexcept {
    if (out == nullptr) return kInvalidArgument;
    *out = nullptr;
    if (source == nullptr) return 0;
    if (const int32_t rc = checkContext(source); rc != 0) return rc;
    return guardedExport([&] {
        if (cache_type == source->cache_type &&
            (cache_name == nullptr || std::strcmp(cache_name, orEmpty(source->cache_name).c_str()) == 0))
            return kInvalidArgument;
        const std::string name = cache_name != nullptr ? cache_name : orEmpty(source->cache_name);
        const int32_t type =
            cache_type == K5_CACHE_FILE || cache_type == K5_CACHE_MEMORY ? cache_type : source->cache_type;
        Ctx *ctx = newContext();
        if (ctx == nullptr) return kNoMemory;
        if (const int32_t rc = guardedExport(
                [&] { return plainInit(ctx, orEmpty(source->principal_name), contextRealmName(source), name, type); });
            rc != 0) {
            releaseContext(ctx);
            return rc;
        }
        ctx->magic = source->magic;
        ctx->state = K5_CTX_STATE_INIT;
        ctx->tgt_endtime = source->tgt_endtime;
        ctx->kdc_req_sumtype = source->kdc_req_sumtype;
        ctx->ap_req_sumtype = source->ap_req_sumtype;
        ctx->safe_sumtype = source->safe_sumtype;
        ctx->options = source->options;
        ctx->lifetime = source->lifetime;
        ctx->renew_lifetime = source->renew_lifetime;
        *out = ctx;
        return 0;
    });
}

KVKRB5_API int32_t k5CtxSetAsTmpDefault(Ctx *ctx) noexcept {
    return guardedExport([&] {
        const config::UserDefaults registry = config::registryDefaults();
        config::UserDefaults values = registry;
        if (ctx != nullptr) {
            if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
            values.principal = orEmpty(ctx->principal_name);
            if (values.principal.empty()) values.principal = registry.principal;
            values.cacheName = orEmpty(ctx->cache_name);
            if (values.cacheName.empty()) values.cacheName = registry.cacheName;
            values.cacheMedia = static_cast<uint8_t>(ctx->cache_type);
            values.realm = contextRealmName(ctx);
            if (values.realm.empty()) values.realm = registry.realm;
        }
        tempDefaultWrite(values);
        tempDefaultAdopt();
        return 0;
    });
}

KVKRB5_API int32_t k5CtxGetRealm(Ctx *ctx, char **out) noexcept {
    if (out != nullptr) *out = nullptr;
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    if (out == nullptr) return 0;
    return guardedExport([&] {
        *out = copyString(contextRealmName(ctx));
        return *out == nullptr ? kNoMemory : 0;
    });
}

KVKRB5_API int32_t k5CtxGetCCache(Ctx *ctx, char **cache_name, int32_t *cache_type) noexcept {
    if (cache_name != nullptr) *cache_name = nullptr;
    if (cache_type != nullptr) *cache_type = 0;
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    if (cache_type != nullptr) *cache_type = ctx->cache_type;
    if (cache_name != nullptr) {
        const int32_t rc = guardedExport([&] {
            *cache_name = copyString(orEmpty(ctx->cache_name));
            return *cache_name == nullptr ? kNoMemory : 0;
        });
        if (rc != 0) return rc;
    }
    return 0;
}

KVKRB5_API int32_t k5CtxGetPrincName(Ctx *ctx, char **full_name, char **name) noexcept {
    if (full_name != nullptr) *full_name = nullptr;
    if (name != nullptr) *name = nullptr;
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    return guardedExport([&] {
        const std::string principal = orEmpty(ctx->principal_name);
        if (full_name != nullptr) {
            *full_name = copyString(principal + "@" + contextRealmName(ctx));
            if (*full_name == nullptr) return kNoMemory;
        }
        if (name != nullptr) {
            *name = copyString(principal);
            if (*name == nullptr) {
                if (full_name != nullptr) {
                    kvFree(*full_name);
                    *full_name = nullptr;
                }
                return kNoMemory;
            }
        }
        return 0;
    });
}

KVKRB5_API int32_t k5CtxGetError(Ctx *ctx, int32_t clear, int32_t *protocol_error, char **text) noexcept {
    if (protocol_error != nullptr) *protocol_error = 0;
    if (text != nullptr) *text = nullptr;
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    ++ctx->error_query_count;
    const int32_t result = ctx->last_error;
    if (const KrbError *kdc = ctx->last_kdc_error; kdc != nullptr) {
        if (protocol_error != nullptr) *protocol_error = kdc->error;
        // The KDC's words are shown by every caller: handed out with their
        // control characters and stray bytes escaped.
        if (text != nullptr && kdc->text.length > 0 && kdc->text.data != nullptr) {
            std::string_view words(reinterpret_cast<const char *>(kdc->text.data), static_cast<size_t>(kdc->text.length));
            while (!words.empty() && words.back() == '\0')
                words.remove_suffix(1);
            try {
                *text = copyString(printableText(words));
            } catch (...) {
                *text = nullptr;
            }
        }
    }
    if (clear != 0) {
        ctx->last_error = 0;
        k5FreeError(ctx->last_kdc_error);
        ctx->last_kdc_error = nullptr;
    }
    return result;
}

KVKRB5_API int32_t k5CtxSetOptions(Ctx *ctx, int32_t proxiable, int32_t forwardable, int32_t renew_lifetime,
                                   int32_t lifetime) noexcept {
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    auto set = [ctx](uint32_t bit, bool on) { ctx->options = on ? (ctx->options | bit) : (ctx->options & ~bit); };
    set(K5_OPT_PROXIABLE, proxiable != 0);
    set(K5_OPT_FORWARDABLE, forwardable != 0);
    set(K5_OPT_RENEWABLE, renew_lifetime != 0);
    ctx->renew_lifetime = renew_lifetime;
    ctx->lifetime = lifetime != 0 ? lifetime : (ctx->realm != nullptr ? ctx->realm->defaults.TKTLifeTime : 0);
    return 0;
}

KVKRB5_API int32_t k5CtxGetOptions(Ctx *ctx, int32_t *proxiable, int32_t *forwardable, int32_t *renew_lifetime,
                                   int32_t *lifetime) noexcept {
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    if (proxiable != nullptr) *proxiable = (ctx->options & K5_OPT_PROXIABLE) != 0;
    if (forwardable != nullptr) *forwardable = (ctx->options & K5_OPT_FORWARDABLE) != 0;
    if (renew_lifetime != nullptr) *renew_lifetime = ctx->renew_lifetime;
    if (lifetime != nullptr) *lifetime = ctx->lifetime;
    return 0;
}

KVKRB5_API int32_t k5CtxIsValidTgt(Ctx *ctx) noexcept {
    if (checkContext(ctx) != 0 || ctx->state != K5_CTX_STATE_VALID_TGT) return 0;
    const int64_t now = k5osGetLocalTime(nullptr);
    if (now < static_cast<int64_t>(ctx->tgt_endtime) + 4) return static_cast<int32_t>(ctx->tgt_endtime - now);
    ctx->state = K5_CTX_STATE_NO_TGT;
    return 0;
}

KVKRB5_API int32_t k5CtxGetSumTypes(Ctx *ctx, int32_t *kdc_req, int32_t *ap_req, int32_t *safe) noexcept {
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    if (kdc_req != nullptr) *kdc_req = ctx->kdc_req_sumtype;
    if (ap_req != nullptr) *ap_req = ctx->ap_req_sumtype;
    if (safe != nullptr) *safe = ctx->safe_sumtype;
    return 0;
}

KVKRB5_API int32_t k5CtxSetSumTypes(Ctx *ctx, const int32_t *kdc_req, const int32_t *ap_req, const int32_t *safe) noexcept {
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    const CfgDefaults *d = ctx->realm != nullptr ? &ctx->realm->defaults : nullptr;
    auto pick = [](const int32_t *given, uint8_t configured) { return *given != 0 ? *given : configured; };
    if (kdc_req != nullptr) ctx->kdc_req_sumtype = pick(kdc_req, d ? d->KDCReqSumType : 0);
    if (ap_req != nullptr) ctx->ap_req_sumtype = pick(ap_req, d ? d->ApReqSumType : 0);
    if (safe != nullptr) ctx->safe_sumtype = pick(safe, d ? d->SafeSumType : 0);
    return 0;
}

KVKRB5_API int32_t k5CtxGetKdcDefOpts(Ctx *ctx, int32_t *out) noexcept {
    if (out != nullptr) *out = 0;
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    if (out == nullptr) return kInvalidArgument;
    *out = ctx->realm != nullptr ? ctx->realm->defaults.KDCDefOpts : 0;
    return 0;
}

KVKRB5_API int32_t k5CtxGetETypes(Ctx *ctx, int32_t selector, int32_t *count, int32_t **list) noexcept {
    if (count != nullptr) *count = 0;
    if (list != nullptr) *list = nullptr;
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    const uint8_t *types = nullptr;
    uint32_t n = 0;
    if (ctx->realm != nullptr && selector == 0) {
        types = ctx->realm->defaults.TGSEncTypes;
        n = std::min<uint32_t>(ctx->realm->defaults.TGSEncTypesCount, sizeof(ctx->realm->defaults.TGSEncTypes));
    } else if (ctx->realm != nullptr && selector == 1) {
        types = ctx->realm->defaults.TKTEncTypes;
        n = std::min<uint32_t>(ctx->realm->defaults.TKTEncTypesCount, sizeof(ctx->realm->defaults.TKTEncTypes));
    }
    std::vector<int32_t> inEffect;
    try {
        inEffect.assign(types, types + n);
        if (ctx->realm != nullptr && ctx->realm->name != nullptr)
            inEffect = kavtec::krb5::config::typesInEffect(ctx->realm->name, std::move(inEffect));
    } catch (const std::bad_alloc &) {
        return kNoMemory;
    } catch (...) {
        return K5_E_GENERAL_FAILURE;
    }
    n = uint32_t(inEffect.size());
    if (count != nullptr) *count = static_cast<int32_t>(n);
    if (list != nullptr) {
        int32_t *out = allocZeroed<int32_t>(n + 1);
        if (out == nullptr) {
            if (count != nullptr) *count = 0;
            return kNoMemory;
        }
        for (uint32_t i = 0; i < n; ++i) out[i] = inEffect[i];
        *list = out;
    }
    return 0;
}

} // extern "C"
