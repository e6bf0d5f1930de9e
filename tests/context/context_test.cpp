// Library contexts: plain and from a cache, the validity check, the
// temporary default shared by every process of the desktop, copies, errors
// and the realm's settings.
#include "ccache/desktop.h"
#include "krb5/context/temp_default.h"
#include "platform/ipc/ipc.h"

#include <csignal>

namespace kavtec::test {
namespace {

using ContextTest = CacheDesktop;

TEST_F(ContextTest, PrincipalNamesHoldAtOnlyEscaped) {
    const struct {
        const char *name;
        int32_t rc;
    } cases[] = {{"a@b", 113}, {"@a", 113}, {"a\\\\@b", 0}, {"a\\@b", 0}, {"alice", 0}, {"", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CtxOwner owner;
        EXPECT_EQ(k5CtxInit(0, c.name, "R1", nullptr, 0, &owner.ctx), c.rc);
        if (c.rc == 0 && c.name[0] != '\0') {
            EXPECT_STREQ(owner.ctx->principal_name, c.name); // the backslash stays
        }
        if (c.rc != 0) {
            EXPECT_EQ(owner.ctx, nullptr);
        }
    }
    EXPECT_EQ(k5CtxInit(0, "alice", "R1", nullptr, 0, nullptr), 113);
    CtxOwner unknown;
    EXPECT_EQ(k5CtxInit(0, "alice", "NOPE", nullptr, 0, &unknown.ctx), 162);
    EXPECT_EQ(unknown.ctx, nullptr);
}

TEST_F(ContextTest, PlainContextTakesTheDefaultsAndTheRealmsSettings) {
    CtxOwner owner;
    ASSERT_EQ(k5CtxInit(0, nullptr, nullptr, nullptr, 0, &owner.ctx), 0);
    const Ctx &c = *owner.ctx;
    EXPECT_EQ(c.magic, 60u);
    EXPECT_EQ(c.state, 63u);
    EXPECT_STREQ(c.principal_name, "alice");
    EXPECT_STREQ(c.realm->name, "R1");
    EXPECT_STREQ(c.cache_name, "R1"); // no cache name: the realm's name
    EXPECT_EQ(c.cache_type, 2);
    EXPECT_EQ(c.lifetime, 28800);
    EXPECT_EQ(c.options, 0u);
    EXPECT_EQ(c.kdc_req_sumtype, 7);
    char *full = nullptr, *name = nullptr;
    ASSERT_EQ(k5CtxGetPrincName(owner.ctx, &full, &name), 0);
    EXPECT_STREQ(full, "alice@R1");
    EXPECT_STREQ(name, "alice");
    k5Free(full);
    k5Free(name);

    int32_t count = -1, *list = nullptr;
    ASSERT_EQ(k5CtxGetETypes(owner.ctx, 0, &count, &list), 0);
    // The built-in list: AES first, then DES.
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::vector<int32_t>(list, list + 5), (std::vector<int32_t>{18, 17, 3, 1, 0}));
    k5Free(list);
    ASSERT_EQ(k5CtxGetETypes(owner.ctx, 2, &count, &list), 0);
    EXPECT_EQ(count, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], 0);
    k5Free(list);
    int32_t opts = 0;
    EXPECT_EQ(k5CtxGetKdcDefOpts(owner.ctx, &opts), 0);
    EXPECT_EQ(opts, 16);
}

TEST_F(ContextTest, EveryFunctionChecksTheContextFirst) {
    CtxOwner owner;
    ASSERT_EQ(k5CtxInit(0, nullptr, nullptr, nullptr, 0, &owner.ctx), 0);
    Ctx *ctx = owner.ctx;
    char *realm = nullptr;
    EXPECT_EQ(k5CtxGetRealm(nullptr, &realm), 107);
    const uint32_t uses = ctx->use_count;
    EXPECT_EQ(k5CtxGetRealm(ctx, nullptr), 0);
    EXPECT_EQ(ctx->use_count, uses + 1);
    ctx->state = 61;
    EXPECT_EQ(k5CtxGetRealm(ctx, &realm), 108);
    CCache *cache = nullptr;
    EXPECT_EQ(k5ccResolveInternal(ctx, &cache), 108);
    EXPECT_EQ(cache, nullptr);
    ctx->state = 63;
    ctx->magic = 59;
    EXPECT_EQ(k5CtxGetRealm(ctx, &realm), 106);
    EXPECT_EQ(k5CtxFree(ctx), 106);
    EXPECT_EQ(realm, nullptr);
    ctx->magic = 60;
    EXPECT_EQ(k5CtxFree(nullptr), 0);
}

TEST_F(ContextTest, TemporaryDefaultIsSharedByEveryProcess) {
    CtxOwner bob;
    ASSERT_EQ(k5CtxInit(0, "bob", "R2", "bobs", 3, &bob.ctx), 0);
    ASSERT_EQ(k5CtxSetAsTmpDefault(bob.ctx), 0);
    CtxOwner next;
    ASSERT_EQ(k5CtxInit(0, nullptr, nullptr, nullptr, 0, &next.ctx), 0);
    EXPECT_STREQ(next.ctx->principal_name, "bob");
    EXPECT_STREQ(next.ctx->realm->name, "R2");
    EXPECT_EQ(next.ctx->cache_type, 3);
    Worker other;
    EXPECT_EQ(other.ask("ctxinfo"), "bob R2 R2 3");
    ASSERT_EQ(k5CtxSetAsTmpDefault(nullptr), 0); // back to the registry's defaults
    EXPECT_EQ(other.ask("ctxinfo"), "alice R1 R1 2");
}

// Processes that only read the defaults make no block; one that started
// before the block was made still follows it once another process sets it.
TEST_F(ContextTest, AProcessStartedBeforeTheTemporaryDefaultFollowsIt) {
    Worker other;
    ASSERT_EQ(other.ask("ctxinfo"), "alice R1 R1 2");
    EXPECT_FALSE(ipc::SharedMemory::exists(krb5::kTempDefaultBlockName));
    CtxOwner bob;
    ASSERT_EQ(k5CtxInit(0, "bob", "R2", nullptr, 2, &bob.ctx), 0);
    ASSERT_EQ(k5CtxSetAsTmpDefault(bob.ctx), 0);
    EXPECT_TRUE(ipc::SharedMemory::exists(krb5::kTempDefaultBlockName));
    EXPECT_EQ(other.ask("ctxinfo"), "bob R2 R2 2");
}

// The block lives while some process holds it, and starts again from the
// registry's defaults once none does.
TEST_F(ContextTest, TemporaryDefaultLastsWhileAProcessHoldsIt) {
    CtxOwner bob;
    ASSERT_EQ(k5CtxInit(0, "bob", "R2", nullptr, 2, &bob.ctx), 0);
    ASSERT_EQ(k5CtxSetAsTmpDefault(bob.ctx), 0);
    {
        Worker holder;
        ASSERT_EQ(holder.ask("ctxinfo"), "bob R2 R2 2");
        krb5::config::unload();
        ASSERT_EQ(krb5::config::load(false), 0);
        CtxOwner again;
        ASSERT_EQ(k5CtxInit(0, nullptr, nullptr, nullptr, 0, &again.ctx), 0);
        EXPECT_STREQ(again.ctx->principal_name, "bob");
    }
    krb5::config::unload();
    ASSERT_EQ(krb5::config::load(false), 0);
    CtxOwner fresh;
    ASSERT_EQ(k5CtxInit(0, nullptr, nullptr, nullptr, 0, &fresh.ctx), 0);
    EXPECT_STREQ(fresh.ctx->principal_name, "alice");
}

// A reload keeps the temporary default even when this process is its only
// holder.
TEST_F(ContextTest, TemporaryDefaultSurvivesAReload) {
    CtxOwner bob;
    ASSERT_EQ(k5CtxInit(0, "bob", "R2", nullptr, 2, &bob.ctx), 0);
    ASSERT_EQ(k5CtxSetAsTmpDefault(bob.ctx), 0);
    ASSERT_EQ(krb5::config::reload(), 0);
    CtxOwner again;
    ASSERT_EQ(k5CtxInit(0, nullptr, nullptr, nullptr, 0, &again.ctx), 0);
    EXPECT_STREQ(again.ctx->principal_name, "bob");
    EXPECT_STREQ(again.ctx->realm->name, "R2");
}

// A last holder that dies without closing the block leaves nothing behind:
// the next process starts from the registry's defaults.
TEST_F(ContextTest, TemporaryDefaultOfACrashedLastHolderIsNotTakenOver) {
    krb5::config::unload(); // this process lets the block go
    {
        Worker holder;
        ASSERT_EQ(holder.ask("tmpdefault bob R2"), "0");
        kill(holder.pid(), SIGKILL);
        holder.wait();
    }
    ASSERT_EQ(krb5::config::load(false), 0);
    CtxOwner fresh;
    ASSERT_EQ(k5CtxInit(0, nullptr, nullptr, nullptr, 0, &fresh.ctx), 0);
    EXPECT_STREQ(fresh.ctx->principal_name, "alice");
    EXPECT_STREQ(fresh.ctx->realm->name, "R1");
}

class FromCache : public CacheDesktop {
protected:
    // alice@R1's file cache "alice.cch", holding one credential when times
    // are given.
    void makeCache(const TicketTimes *first) {
        CtxOwner owner;
        CacheOwner cache;
        ASSERT_EQ(k5CtxInit(0, "alice", "R1", "alice.cch", 2, &owner.ctx), 0);
        ASSERT_EQ(k5ccResolveInternal(owner.ctx, &cache.cache), 0);
        ASSERT_EQ(k5ccInitialize(owner.ctx, cache.cache), 0);
        if (first != nullptr) {
            CredRecipe recipe;
            recipe.server = "krbtgt";
            recipe.serverHost = "R1";
            recipe.times = *first;
            recipe.flags = 0x50000000; // forwardable, proxiable
            OwnedCreds creds(recipe);
            ASSERT_EQ(k5ccStoreCred(cache.cache, &creds.c), 0);
        }
    }
    int32_t now() const { return k5osGetLocalTime(nullptr); }
};

TEST_F(FromCache, StateAndOptionsFollowTheCachesFirstCredential) {
    const int32_t t = now();
    const TicketTimes valid{t - 100, t - 100, t + 3600, t + 7200};
    const TicketTimes expired{t - 900, t - 900, t - 10, 0};
    const TicketTimes noStart{t - 100, 0, t + 500, 0};
    const struct {
        const char *label;
        const TicketTimes *first; // null: no credential; the cache exists
        const char *principal;
        const char *realm;
        uint32_t state;
        const char *expectPrincipal;
        bool readable; // the cache's version is the realm's
    } cases[] = {
        {"valid ticket of the named principal", &valid, "alice", nullptr, 62, "alice", true},
        {"valid ticket, principal from the cache", &valid, nullptr, nullptr, 62, "alice", true},
        {"expired ticket", &expired, "alice", nullptr, 64, "alice", true},
        {"another principal", &valid, "bob", nullptr, 63, "bob", true},
        {"another realm, whose caches have another version", &valid, "alice", "R2", 63, "alice", false},
        {"no credential", nullptr, nullptr, nullptr, 64, "alice", true},
        {"ticket without a start time", &noStart, "alice", "R1", 62, "alice", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        makeCache(c.first);
        CtxOwner owner;
        ASSERT_EQ(k5CtxInit(1, c.principal, c.realm, "alice.cch", 2, &owner.ctx), 0);
        EXPECT_EQ(owner.ctx->state, c.state);
        EXPECT_STREQ(owner.ctx->principal_name, c.expectPrincipal);
        int32_t proxiable = 0, forwardable = 0, renewable = 0, lifetime = 0;
        k5CtxGetOptions(owner.ctx, &proxiable, &forwardable, &renewable, &lifetime);
        if (c.first == nullptr || !c.readable) {
            EXPECT_EQ(lifetime, 28800);
            EXPECT_EQ(forwardable, 0);
            continue;
        }
        const int32_t start = c.first->starttime != 0 ? c.first->starttime : c.first->authtime;
        EXPECT_EQ(proxiable, 1);
        EXPECT_EQ(forwardable, 1);
        EXPECT_EQ(renewable, c.first->renew_till != 0 ? c.first->renew_till - start : 0);
        EXPECT_EQ(lifetime, c.first->endtime - start);
        EXPECT_EQ((owner.ctx->options & K5_OPT_RENEWABLE) != 0, c.first->renew_till != 0);
        if (c.state == 62) {
            EXPECT_EQ(owner.ctx->tgt_endtime, c.first->endtime);
            EXPECT_GT(k5CtxIsValidTgt(owner.ctx), 0);
        }
    }
    // Without a cache the context is a plain one on that cache.
    std::filesystem::remove(cacheDir() / "alice.cch");
    std::filesystem::remove(cacheDir() / "missing.cch");
    CtxOwner plain;
    ASSERT_EQ(k5CtxInit(1, nullptr, nullptr, "missing.cch", 0, &plain.ctx), 0);
    EXPECT_EQ(plain.ctx->state, 63u);
    EXPECT_STREQ(plain.ctx->cache_name, "missing.cch");
}

TEST_F(FromCache, ValidTicketTimesOutFourSecondsAfterItsEnd) {
    CtxOwner owner;
    ASSERT_EQ(k5CtxInit(0, nullptr, nullptr, nullptr, 0, &owner.ctx), 0);
    EXPECT_EQ(k5CtxIsValidTgt(owner.ctx), 0); // state 63
    owner.ctx->state = 62;
    owner.ctx->tgt_endtime = now() + 100;
    EXPECT_NEAR(k5CtxIsValidTgt(owner.ctx), 100, 1);
    owner.ctx->tgt_endtime = now() - 2;
    const int32_t left = k5CtxIsValidTgt(owner.ctx);
    EXPECT_LT(left, 0);
    EXPECT_GE(left, -3);
    EXPECT_EQ(owner.ctx->state, 62u);
    owner.ctx->tgt_endtime = now() - 5;
    EXPECT_EQ(k5CtxIsValidTgt(owner.ctx), 0);
    EXPECT_EQ(owner.ctx->state, 64u);
}

TEST_F(ContextTest, CopyMovesToAnotherCacheKeepingTheOptions) {
    CtxOwner source;
    ASSERT_EQ(k5CtxInit(0, "alice", "R1", "one.cch", 2, &source.ctx), 0);
    ASSERT_EQ(k5CtxSetOptions(source.ctx, 1, 0, 5000, 600), 0);
    source.ctx->state = 62;
    source.ctx->last_error = 161;
    CtxOwner copy;
    EXPECT_EQ(k5CtxCopy(source.ctx, "one.cch", 2, &copy.ctx), 113);
    EXPECT_EQ(k5CtxCopy(source.ctx, nullptr, 2, &copy.ctx), 113);
    EXPECT_EQ(k5CtxCopy(nullptr, nullptr, 2, &copy.ctx), 0);
    EXPECT_EQ(copy.ctx, nullptr);
    ASSERT_EQ(k5CtxCopy(source.ctx, nullptr, 3, &copy.ctx), 0);
    EXPECT_STREQ(copy.ctx->cache_name, "one.cch");
    EXPECT_EQ(copy.ctx->cache_type, 3);
    EXPECT_EQ(copy.ctx->state, 63u);
    EXPECT_EQ(copy.ctx->options, source.ctx->options);
    EXPECT_EQ(copy.ctx->lifetime, 600);
    EXPECT_EQ(copy.ctx->renew_lifetime, 5000);
    EXPECT_EQ(copy.ctx->last_error, 0);
    CtxOwner other;
    ASSERT_EQ(k5CtxCopy(source.ctx, "two.cch", 0, &other.ctx), 0); // no type: the source's
    EXPECT_EQ(other.ctx->cache_type, 2);
}

TEST_F(ContextTest, OptionsAndChecksumTypes) {
    CtxOwner owner;
    ASSERT_EQ(k5CtxInit(0, nullptr, nullptr, nullptr, 0, &owner.ctx), 0);
    ASSERT_EQ(k5CtxSetOptions(owner.ctx, 1, 1, 3600, 0), 0);
    EXPECT_EQ(owner.ctx->options, K5_OPT_PROXIABLE | K5_OPT_FORWARDABLE | K5_OPT_RENEWABLE);
    EXPECT_EQ(owner.ctx->lifetime, 28800); // 0: the realm's lifetime
    ASSERT_EQ(k5CtxSetOptions(owner.ctx, 0, 1, 0, 60), 0);
    EXPECT_EQ(owner.ctx->options, K5_OPT_FORWARDABLE);
    EXPECT_EQ(owner.ctx->renew_lifetime, 0);
    const int32_t md4 = 2, zero = 0;
    ASSERT_EQ(k5CtxSetSumTypes(owner.ctx, &md4, &zero, nullptr), 0);
    int32_t kdc = 0, ap = 0, safe = 0;
    ASSERT_EQ(k5CtxGetSumTypes(owner.ctx, &kdc, &ap, &safe), 0);
    EXPECT_EQ(kdc, 2);
    EXPECT_EQ(ap, 7);
    EXPECT_EQ(safe, 7);
}

TEST_F(ContextTest, ErrorOfTheLastExchangeIsKeptUntilCleared) {
    CtxOwner owner;
    ASSERT_EQ(k5CtxInit(0, nullptr, nullptr, nullptr, 0, &owner.ctx), 0);
    for (const char *text : {"", "Client not found"}) {
        SCOPED_TRACE(text);
        auto *error = static_cast<KrbError *>(kvMalloc(sizeof(KrbError)));
        memset(error, 0, sizeof *error);
        error->error = 6;
        error->text = {(int32_t)strlen(text), strlen(text) ? bytesOf(text) : nullptr};
        owner.ctx->last_error = 6;
        owner.ctx->last_kdc_error = error;
        int32_t code = 0;
        char *got = reinterpret_cast<char *>(1);
        EXPECT_EQ(k5CtxGetError(owner.ctx, 0, &code, &got), 6);
        EXPECT_EQ(code, 6);
        if (text[0] == '\0') {
            EXPECT_EQ(got, nullptr);
        } else {
            EXPECT_STREQ(got, text);
        }
        k5Free(got);
        EXPECT_EQ(k5CtxGetError(owner.ctx, 1, &code, nullptr), 6);
        EXPECT_EQ(owner.ctx->last_kdc_error, nullptr);
        EXPECT_EQ(k5CtxGetError(owner.ctx, 0, &code, nullptr), 0);
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(owner.ctx->error_query_count, 6u);
}

} // namespace
} // namespace kavtec::test
