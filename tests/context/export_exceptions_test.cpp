// The library's exports under allocations that throw: every run that met a
// throwing allocation returns 101 with its outputs null, and nothing
// escapes to the caller.
#include "ccache/creds.h"
#include "ccache/desktop.h"
#include "throwing_new.h"

#include "krb5/net/net.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>

namespace kavtec::test {
namespace {

using ExportExceptionsTest = CacheDesktop;

// Runs call with the 0th, 1st, 2nd ... allocation throwing until a run
// meets none; call returns the export's code and whether its outputs are
// null, and releases what it got.
void expectCodesForThrowingAllocations(const std::function<int32_t(bool &outputsNull)> &call)
{
    for (long n = 0; n < 10000; ++n) {
        SCOPED_TRACE(n);
        bool outputsNull = false;
        thrown = false;
        throwAt = n;
        int32_t rc = -1;
        try {
            rc = call(outputsNull);
        } catch (...) {
            throwAt = -1;
            ADD_FAILURE() << "an exception crossed the export";
            return;
        }
        throwAt = -1;
        if (!thrown) {
            EXPECT_EQ(rc, 0);
            EXPECT_GT(n, 0) << "the export allocated nothing";
            return;
        }
        EXPECT_EQ(rc, 101);
        EXPECT_TRUE(outputsNull);
    }
    ADD_FAILURE() << "the export never finished";
}

TEST_F(ExportExceptionsTest, AThrowingAllocationIsOutOfMemory)
{
    // A name too long for a string's inline buffer, so that copies allocate.
    CtxOwner owner;
    ASSERT_EQ(k5CtxInit(0, "alice.with.a.name.longer.than.inline", "R1", nullptr, 0, &owner.ctx), 0);
    Principal r1 = {};
    char realm[] = "R1";
    r1.realm = reinterpret_cast<decltype(r1.realm)>(realm);
    r1.realm_length = 2;

    // A connected pair of sockets: each read of a message finds one waiting.
    ASSERT_EQ(kavtec::krb5::netStartup(), 0);
    int pair[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const char framed[] = "\0\0\0(a message longer than a string's buffer";
    // A standard cache named by a path longer than a string's inline buffer.
    ::setenv("KRB5CCNAME", "FILE:/tmp/a.standard.cache.path.longer.than.inline", 1);

    // A cache of each kind: resolved, started, given a credential and closed
    // in one run; the credential is made before any allocation throws.
    CtxOwner fileCtx, memoryCtx;
    ASSERT_EQ(k5CtxInit(0, "alice", "R1", "guard.cch", K5_CACHE_FILE, &fileCtx.ctx), 0);
    ASSERT_EQ(k5CtxInit(0, "alice", "R1", "guard.cch", K5_CACHE_MEMORY, &memoryCtx.ctx), 0);
    OwnedCreds credential{CredRecipe{}};
    const auto cacheLife = [&](Ctx *ctx) {
        return [ctx, &credential](bool &null) {
            CCache *cache = nullptr;
            int32_t rc = k5ccResolveInternal(ctx, &cache);
            if (rc == 0)
                rc = k5ccInitialize(ctx, cache);
            if (rc == 0)
                rc = k5ccStoreCred(cache, &credential.c);
            if (rc == 0) {
                Principal *principal = nullptr;
                rc = k5ccGetPrincipal(cache, &principal);
                k5FreePrincipal(principal);
            }
            if (cache != nullptr) {
                const int32_t closed = k5ccClose(&cache);
                if (rc == 0)
                    rc = closed;
            }
            null = cache == nullptr;
            return rc;
        };
    };

    const struct {
        const char *name;
        std::function<int32_t(bool &)> call;
    } cases[] = {
        {"k5CtxCopy",
         [&](bool &null) {
             Ctx *copy = nullptr;
             const int32_t rc = k5CtxCopy(owner.ctx, "a.cache.name.longer.than.inline.cch", K5_CACHE_FILE, &copy);
             null = copy == nullptr;
             k5CtxFree(copy);
             return rc;
         }},
        {"k5CtxGetETypes",
         [&](bool &null) {
             int32_t count = 0, *list = nullptr;
             const int32_t rc = k5CtxGetETypes(owner.ctx, 0, &count, &list);
             null = list == nullptr;
             k5Free(list);
             return rc;
         }},
        {"k5osQualifyFileName",
         [](bool &null) {
             char *path = nullptr;
             const int32_t rc = k5osQualifyFileName("a.file.name.longer.than.a.strings.inline.buffer", &path);
             null = path == nullptr;
             k5Free(path);
             return rc;
         }},
        {"k5PrintableText",
         [](bool &null) {
             char *text = nullptr;
             const char raw[] = "a text longer than a string's inline buffer\x01";
             const int32_t rc = k5PrintableText(raw, sizeof raw - 1, &text);
             null = text == nullptr;
             k5Free(text);
             return rc;
         }},
        {"k5ktResolve",
         [](bool &null) {
             char *path = nullptr, *detail = nullptr;
             const int32_t rc = k5ktResolve("FILE:/tmp/a.keytab.name.longer.than.inline.keytab", &path, &detail);
             null = path == nullptr;
             k5Free(path);
             k5Free(detail);
             return rc;
         }},
        {"a file cache", cacheLife(fileCtx.ctx)},
        {"a memory cache", cacheLife(memoryCtx.ctx)},
        {"k5osReadMessage",
         [&](bool &null) {
             if (::send(pair[0], framed, 44, 0) != 44)
                 return -1;
             Buffer *message = nullptr;
             const int32_t rc = k5osReadMessage(pair[1], &message);
             null = message == nullptr;
             k5FreeBuffer(message);
             // What a failed read left behind is not the next call's.
             char drain[64];
             while (rc != 0 && ::recv(pair[1], drain, sizeof drain, MSG_DONTWAIT) > 0) {
             }
             return rc;
         }},
        {"k5amGetRealmsList",
         [](bool &null) {
             int32_t count = 0;
             char **list = nullptr;
             const int32_t rc = k5amGetRealmsList(&count, &list);
             null = list == nullptr;
             k5amFreeRealmsList(list);
             return rc;
         }},
        {"k5ccStandardCachePath",
         [](bool &null) {
             char *path = nullptr;
             const int32_t rc = k5ccStandardCachePath(&path);
             null = path == nullptr;
             k5Free(path);
             return rc;
         }},
        {"k5ccDefaultStandardPath",
         [](bool &null) {
             char *path = nullptr, *why = nullptr;
             const int32_t rc = k5ccDefaultStandardPath(&path, &why);
             null = path == nullptr && why == nullptr;
             k5Free(path);
             k5Free(why);
             return rc;
         }},
        {"k5CtxInit",
         [](bool &null) {
             Ctx *ctx = nullptr;
             const int32_t rc = k5CtxInit(0, "alice", "R1", nullptr, 0, &ctx);
             null = ctx == nullptr;
             k5CtxFree(ctx);
             return rc;
         }},
        {"k5CtxGetPrincName",
         [&](bool &null) {
             char *full = nullptr, *name = nullptr;
             const int32_t rc = k5CtxGetPrincName(owner.ctx, &full, &name);
             null = full == nullptr && name == nullptr;
             k5Free(full);
             k5Free(name);
             return rc;
         }},
        {"k5osSNameToPrincipal",
         [&](bool &null) {
             Principal *service = nullptr;
             const int32_t rc = k5osSNameToPrincipal(owner.ctx, "a.host.name.longer.than.inline.example", "svc", 0,
                                                     &service);
             null = service == nullptr;
             k5FreePrincipal(service);
             return rc;
         }},
        {"k5osGetKrbHst",
         [&](bool &null) {
             char **hosts = nullptr;
             const int32_t rc = k5osGetKrbHst(&r1, &hosts);
             null = hosts == nullptr;
             for (char **h = hosts; h != nullptr && *h != nullptr; ++h)
                 k5Free(*h);
             k5Free(hosts);
             return rc;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectCodesForThrowingAllocations(c.call);
    }
    ::unsetenv("KRB5CCNAME");
    ::close(pair[0]);
    ::close(pair[1]);
}

// An export whose result is a value gives its documented failure value:
// registering for cache alerts answers 0 ("not registered"), never 1.
TEST_F(ExportExceptionsTest, AThrowingAllocationGivesTheFailureValue)
{
    for (long n = 0; n < 10000; ++n) {
        SCOPED_TRACE(n);
        thrown = false;
        throwAt = n;
        const int32_t registered = k5ccRegisterNotify(1, 7, 0x400, 1, 2, "guard.cch", K5_CACHE_FILE);
        throwAt = -1;
        if (!thrown) {
            EXPECT_EQ(registered, 1);
            EXPECT_EQ(k5ccRegisterNotify(0, 0, 0, 0, 0, nullptr, 0), 1);
            return;
        }
        EXPECT_EQ(registered, 0);
    }
    ADD_FAILURE() << "the export never finished";
}

// Renewing a ticket that is not renewable: every run that met a throwing
// allocation gives 101, the one that met none the refusal (13), and under
// the leak checker nothing fetched from the cache stays behind.
TEST_F(ExportExceptionsTest, ARenewalThatThrowsReleasesWhatItFetched)
{
    CtxOwner owner;
    ASSERT_EQ(k5CtxInit(0, "alice", "R1", "renew.cch", K5_CACHE_FILE, &owner.ctx), 0);
    CCache *cache = nullptr;
    ASSERT_EQ(k5ccResolveInternal(owner.ctx, &cache), 0);
    ASSERT_EQ(k5ccInitialize(owner.ctx, cache), 0);
    CredRecipe recipe;
    recipe.server = "krbtgt";
    recipe.serverHost = "R1";
    OwnedCreds tgt(recipe);
    ASSERT_EQ(k5ccStoreCred(cache, &tgt.c), 0);
    for (long n = 0; n < 10000; ++n) {
        SCOPED_TRACE(n);
        thrown = false;
        throwAt = n;
        const int32_t rc = k5RenewTgt(owner.ctx, cache);
        throwAt = -1;
        if (!thrown) {
            EXPECT_EQ(rc, 13);
            break;
        }
        EXPECT_EQ(rc, 101);
    }
    k5ccClose(&cache);
}

} // namespace
} // namespace kavtec::test
