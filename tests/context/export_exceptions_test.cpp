// The library's exports under allocations that throw: every run that met a
// throwing allocation returns 101 with its outputs null, and nothing
// escapes to the caller.
#include "ccache/creds.h"
#include "ccache/desktop.h"
#include "throwing_new.h"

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

    const struct {
        const char *name;
        std::function<int32_t(bool &)> call;
    } cases[] = {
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
}

} // namespace
} // namespace kavtec::test
