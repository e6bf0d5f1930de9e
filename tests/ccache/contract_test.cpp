// What every kind of credentials cache does: the same scenarios against the
// file cache and the shared-memory cache, through the exported functions.
#include "ccache/desktop.h"
#include "krb5/ccache/content.h"

#include <algorithm>

namespace kavtec::test {
namespace {

struct Kind {
    int32_t type;
    const char *label;
    int32_t afterDestroy; // reading the principal of a destroyed cache
};

class CacheContract : public CacheDesktop, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override {
        CacheDesktop::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(k5CtxInit(0, "alice", "R1", "alice.cch", GetParam().type, &ctx_.ctx), 0);
        ASSERT_EQ(k5ccResolveInternal(ctx_.ctx, &cache_.cache), 0);
        ASSERT_EQ(cache_.cache->type, GetParam().type);
        ASSERT_EQ(k5ccInitialize(ctx_.ctx, cache_.cache), 0);
    }

    CCache *cache() { return cache_.cache; }

    void store(const CredRecipe &recipe) {
        OwnedCreds creds(recipe);
        ASSERT_EQ(k5ccStoreCred(cache(), &creds.c), 0);
    }

    std::vector<std::string> hosts(int32_t expectedEnd = 185) {
        int32_t end = 0;
        auto all = listServerHosts(cache(), &end);
        EXPECT_EQ(end, expectedEnd);
        return all;
    }

    // Replaces the content after the version word with raw bytes, through
    // the kind's own byte operations.
    void writeRawContent(const std::vector<uint8_t> &bytes) {
        CCache *c = cache();
        ASSERT_EQ(c->ops.open(c, K5CC_OPEN_CREATE), 0);
        EXPECT_EQ(c->ops.write(c, static_cast<uint32_t>(bytes.size()), bytes.data()), 0);
        c->ops.close_storage(c);
    }

    // Appends raw bytes at the end of the content.
    void appendRaw(std::span<const uint8_t> bytes) {
        CCache *c = cache();
        ASSERT_EQ(c->ops.open(c, K5CC_OPEN_READWRITE), 0);
        ASSERT_GE(c->ops.seek(c, 0, K5CC_SEEK_END), 0);
        EXPECT_EQ(c->ops.write(c, static_cast<uint32_t>(bytes.size()), bytes.data()), 0);
        c->ops.close_storage(c);
    }

    CtxOwner ctx_;
    CacheOwner cache_;
};

TEST_P(CacheContract, InitializeHoldsThePrincipalAndNoCredentials) {
    Principal *p = nullptr;
    ASSERT_EQ(k5ccGetPrincipal(cache(), &p), 0);
    char *text = nullptr;
    ASSERT_EQ(k5UnparseName(p, &text), 0);
    EXPECT_STREQ(text, "alice@R1");
    EXPECT_EQ(p->name_type, 1);
    k5Free(text);
    k5FreePrincipal(p);
    EXPECT_TRUE(hosts().empty());
}

TEST_P(CacheContract, SequenceReturnsEveryFieldInStoreOrder) {
    CredRecipe a;
    a.serverHost = "a";
    a.keytype = 0x00010001; // only the low 16 bits are kept
    CredRecipe b;
    b.serverHost = "b";
    b.addresses = {std::string("\x7f\x00\x00\x01", 4), "::1"};
    b.authData = {"ad-1", ""};
    b.secondTicket = "second";
    b.isSkey = 1;
    b.flags = static_cast<int32_t>(0xC0000000);
    b.times = {-5, 0, 2147483647, -1};
    CredRecipe c;
    c.serverHost = "c";
    c.ticket.clear();
    c.key.clear();
    for (const auto *recipe : {&a, &b, &c}) store(*recipe);

    K5CCCursor cursor = 0;
    ASSERT_EQ(k5ccStartSeqGet(cache(), &cursor), 0);
    OwnedCreds got[3];
    for (auto &g : got) ASSERT_EQ(k5ccNextCred(cache(), &cursor, &g.c), 0);

    EXPECT_EQ(got[0].c.keyblock.keytype, 1);
    ASSERT_NE(got[0].c.addresses, nullptr); // no addresses: an empty list
    EXPECT_EQ(got[0].c.addresses[0], nullptr);
    EXPECT_EQ(got[0].c.authorization_data, nullptr); // no authorization data: none at all
    EXPECT_EQ(got[0].c.second_ticket.length, 0);

    const Creds &rb = got[1].c;
    OwnedCreds expected(b);
    EXPECT_TRUE(k5PrincipalCompare(rb.client, expected.c.client));
    EXPECT_TRUE(k5PrincipalCompare(rb.server, expected.c.server));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rb.keyblock.contents), rb.keyblock.length), b.key);
    EXPECT_EQ(0, memcmp(&rb.times, &b.times, sizeof b.times));
    EXPECT_EQ(rb.is_skey, 1);
    EXPECT_EQ(rb.ticket_flags, b.flags);
    ASSERT_NE(rb.addresses, nullptr);
    ASSERT_NE(rb.addresses[1], nullptr);
    EXPECT_EQ(rb.addresses[2], nullptr);
    EXPECT_TRUE(k5CompareAddress(rb.addresses[0], expected.c.addresses[0]));
    EXPECT_TRUE(k5CompareAddress(rb.addresses[1], expected.c.addresses[1]));
    ASSERT_NE(rb.authorization_data, nullptr);
    EXPECT_EQ(rb.authorization_data[1]->length, 0);
    EXPECT_EQ(rb.authorization_data[2], nullptr);
    EXPECT_TRUE(k5CompareBuffer(&rb.ticket, &expected.c.ticket));
    EXPECT_TRUE(k5CompareBuffer(&rb.second_ticket, &expected.c.second_ticket));

    EXPECT_EQ(got[2].c.ticket.length, 0);
    EXPECT_EQ(got[2].c.keyblock.contents, nullptr);

    // The end of the cache is a read failure and leaves the record zeroed.
    Creds end;
    memset(&end, 0x5a, sizeof end);
    EXPECT_EQ(k5ccNextCred(cache(), &cursor, &end), 185);
    const Creds zero{};
    EXPECT_EQ(0, memcmp(&end, &zero, sizeof end));
    EXPECT_EQ(k5ccEndSeqGet(cache(), &cursor), 0);
    EXPECT_EQ(cursor, 0u);
}

struct RetrieveCase {
    const char *label;
    int32_t flags;
    void (*tweak)(CredRecipe &templ);
    int expected; // index of the credential found, -1 for 181
};

TEST_P(CacheContract, RetrieveAppliesEveryMatchFlag) {
    CredRecipe stored[3];
    stored[0].ticket = "t0";
    stored[1].ticket = "t1";
    stored[1].flags = 0x50000000;
    stored[1].times = {1000, 1000, 5000, 6000};
    stored[1].isSkey = 1;
    stored[1].authData = {"x"};
    stored[1].secondTicket = "T2";
    stored[2].ticket = "t2";
    stored[2].serverHost = "h2";
    for (const auto &s : stored) store(s);

    const RetrieveCase cases[] = {
        {"no flags: first with the same names", 0, [](CredRecipe &) {}, 0},
        {"other server", 0, [](CredRecipe &t) { t.serverHost = "h2"; }, 2},
        {"unknown server", 0, [](CredRecipe &t) { t.serverHost = "h9"; }, -1},
        {"session key from a ticket", K5CC_MATCH_IS_SKEY, [](CredRecipe &t) { t.isSkey = 1; }, 1},
        {"exact ticket flags", K5CC_MATCH_FLAGS_EXACT, [](CredRecipe &t) { t.flags = 0x50000000; }, 1},
        {"flags subset: proxiable", K5CC_MATCH_FLAGS, [](CredRecipe &t) { t.flags = 0x10000000; }, 1},
        {"flags subset: forwardable", K5CC_MATCH_FLAGS, [](CredRecipe &t) { t.flags = 0x40000000; }, 0},
        {"exact times", K5CC_MATCH_TIMES_EXACT, [](CredRecipe &t) { t.times = {1000, 1000, 5000, 6000}; }, 1},
        {"times at least", K5CC_MATCH_TIMES, [](CredRecipe &t) { t.times = {0, 0, 4000, 0}; }, 1},
        {"times later than every one", K5CC_MATCH_TIMES, [](CredRecipe &t) { t.times = {0, 0, 9000, 0}; }, -1},
        {"times both zero pass", K5CC_MATCH_TIMES, [](CredRecipe &t) { t.times = {5, 5, 0, 0}; }, 0},
        {"renew-till at least", K5CC_MATCH_TIMES, [](CredRecipe &t) { t.times = {0, 0, 0, 4000}; }, 1},
        {"times compare unsigned", K5CC_MATCH_TIMES, [](CredRecipe &t) { t.times = {0, 0, -1, 0}; }, -1},
        {"authorization data", K5CC_MATCH_AUTHDATA, [](CredRecipe &t) { t.authData = {"x"}; }, 1},
        {"no authorization data", K5CC_MATCH_AUTHDATA, [](CredRecipe &) {}, 0},
        {"second ticket", K5CC_MATCH_2ND_TKT, [](CredRecipe &t) { t.secondTicket = "T2"; }, 1},
        {"unknown bits are ignored", 0x40 | 0x100, [](CredRecipe &) {}, 0},
        {"all tests together", K5CC_MATCH_IS_SKEY | K5CC_MATCH_FLAGS | K5CC_MATCH_2ND_TKT,
         [](CredRecipe &t) {
             t.isSkey = 1;
             t.flags = 0x40000000;
             t.secondTicket = "T2";
         },
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CredRecipe templ;
        templ.times = {0, 0, 0, 0};
        templ.flags = 0;
        c.tweak(templ);
        OwnedCreds mcreds(templ);
        OwnedCreds found;
        const int32_t rc = k5ccRetrieveCred(cache(), c.flags, &mcreds.c, &found.c);
        if (c.expected < 0) {
            EXPECT_EQ(rc, 181);
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(found.c.ticket.data), found.c.ticket.length),
                      stored[c.expected].ticket);
        }
    }
}

TEST_P(CacheContract, DestroyEmptiesTheCacheAndInitializeWorksAgain) {
    store(CredRecipe{});
    EXPECT_EQ(k5ccDestroy(cache()), 0);
    EXPECT_EQ(k5ccDestroy(cache()), 0); // also when already gone
    Principal *p = nullptr;
    EXPECT_EQ(k5ccGetPrincipal(cache(), &p), GetParam().afterDestroy);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(k5ccInitialize(ctx_.ctx, cache()), 0);
    EXPECT_TRUE(hosts().empty());
    store(CredRecipe{});
    EXPECT_EQ(hosts().size(), 1u);
}

TEST_P(CacheContract, RemoveIsAcceptedAndChangesNothing) {
    store(CredRecipe{});
    OwnedCreds any(CredRecipe{});
    EXPECT_EQ(k5ccRemoveCred(cache(), 0, &any.c), 0);
    EXPECT_EQ(hosts().size(), 1u);
}

TEST_P(CacheContract, ContentOfAnotherVersionIsRefusedOnEveryRead) {
    store(CredRecipe{});
    CtxOwner other;
    CacheOwner handle;
    ASSERT_EQ(k5CtxInit(0, "alice", "R2", "alice.cch", GetParam().type, &other.ctx), 0);
    ASSERT_EQ(k5ccResolveInternal(other.ctx, &handle.cache), 0);
    EXPECT_EQ(handle.cache->version, 0x0501);
    Principal *p = nullptr;
    EXPECT_EQ(k5ccGetPrincipal(handle.cache, &p), 231);
    K5CCCursor cursor = 0;
    EXPECT_EQ(k5ccStartSeqGet(handle.cache, &cursor), 231);
    OwnedCreds creds(CredRecipe{});
    EXPECT_EQ(k5ccStoreCred(handle.cache, &creds.c), 231);
    EXPECT_EQ(hosts().size(), 1u); // the refused store added nothing
}

TEST_P(CacheContract, HandlesAreChecked) {
    Principal *p = nullptr;
    K5CCCursor cursor = 0;
    Creds c{};
    EXPECT_EQ(k5ccGetPrincipal(nullptr, &p), 113);
    EXPECT_EQ(k5ccStoreCred(nullptr, &c), 113);
    EXPECT_EQ(k5ccStartSeqGet(cache(), &cursor), 0);
    EXPECT_EQ(k5ccNextCred(cache(), &cursor, nullptr), 113);
    EXPECT_EQ(k5ccStoreCred(cache(), nullptr), 113);
    char *name = nullptr;
    EXPECT_EQ(k5ccGetName(cache(), &name), 0);
    EXPECT_NE(name, nullptr);
    k5Free(name);
    CCache *handle = cache_.cache;
    EXPECT_EQ(k5ccClose(&cache_.cache), 0);
    EXPECT_EQ(cache_.cache, nullptr);
    EXPECT_EQ(k5ccClose(&cache_.cache), 113);
    (void)handle;
}

std::vector<uint8_t> le32(std::initializer_list<int64_t> words) {
    std::vector<uint8_t> out;
    for (int64_t w : words)
        for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(w) >> s));
    return out;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct DamageCase {
    const char *label;
    std::vector<uint8_t> content; // after the version word
    int32_t principal;            // code of reading the principal
    int32_t firstCred;            // code of reading the first credential
};

TEST_P(CacheContract, DamagedContentGivesReadErrorsNeverACrash) {
    const std::vector<uint8_t> alice = concat({le32({1, 1, 2}), {'R', '1'}, le32({5}), {'a', 'l', 'i', 'c', 'e'}});
    // The cache's principal, then a credential's client and server.
    const std::vector<uint8_t> names = concat({alice, alice, alice});
    // That and a credential up to (not including) its address count.
    const std::vector<uint8_t> head = concat({names, {1, 0}, le32({0}), le32({1, 2, 3, 4}), {0}, le32({0})});
    const DamageCase cases[] = {
        {"component count larger than the content", concat({le32({1, 0x7fffffff, 0})}), 185, 185},
        {"negative component count", le32({1, -1, 0}), 185, 185},
        {"realm running past the end", concat({le32({1, 1, 1000}), {'R'}}), 185, 185},
        {"negative realm length", le32({1, 1, -4}), 185, 185},
        {"principal cut short", le32({1}), 185, 185},
        {"credential cut short", concat({alice, alice}), 0, 185},
        {"ticket longer than the content", concat({head, le32({0, 0, 0x7ffffff0}), {1, 2, 3}}), 0, 185},
        {"absurd address count", concat({head, le32({0x10000000})}), 0, 185},
        {"absurd authorization data count", concat({head, le32({0, 0x7fffffff})}), 0, 185},
        {"address running past the end", concat({head, le32({1}), {2, 0}, le32({64}), {1}}), 0, 185},
        {"session key longer than the content", concat({names, {1, 0}, le32({0x7fffffff})}), 0, 185},
        {"server cut short", concat({alice, alice, le32({1, 2})}), 0, 185},
        {"whole credential", concat({head, le32({0, 0, 2}), {9, 9}, le32({0})}), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        writeRawContent(c.content);
        Principal *p = nullptr;
        EXPECT_EQ(k5ccGetPrincipal(cache(), &p), c.principal);
        k5FreePrincipal(p);
        K5CCCursor cursor = 0;
        int32_t rc = k5ccStartSeqGet(cache(), &cursor);
        OwnedCreds creds;
        if (rc == 0) rc = k5ccNextCred(cache(), &cursor, &creds.c);
        EXPECT_EQ(rc, c.firstCred);
    }
}

TEST_P(CacheContract, RecordLeftUnfinishedIsDroppedByTheNextStore) {
    CredRecipe a, b, c, d;
    a.serverHost = "a";
    b.serverHost = "b";
    c.serverHost = "c";
    d.serverHost = "d";
    store(a);
    store(b);
    // A writer that died half-way through c.
    OwnedCreds torn(c);
    krb5::ccache::RecordBytes record;
    ASSERT_TRUE(record.creds(&torn.c));
    appendRaw(record.bytes().first(record.size() / 2));
    EXPECT_EQ(hosts(), (std::vector<std::string>{"a", "b"}));
    store(d);
    EXPECT_EQ(hosts(), (std::vector<std::string>{"a", "b", "d"}));
}

TEST_P(CacheContract, StoresThroughAnotherHandleAreKeptAndAReinitializationStands) {
    CacheOwner other;
    ASSERT_EQ(k5ccResolveInternal(ctx_.ctx, &other.cache), 0);
    auto storeVia = [](CCache *c, const char *host) {
        CredRecipe r;
        r.serverHost = host;
        OwnedCreds creds(r);
        ASSERT_EQ(k5ccStoreCred(c, &creds.c), 0);
    };
    storeVia(cache(), "a");
    storeVia(other.cache, "b");
    storeVia(cache(), "c");
    EXPECT_EQ(hosts(), (std::vector<std::string>{"a", "b", "c"}));
    // Emptied and filled again through the other handle, with records of
    // other sizes, past where this handle last saw the content end.
    ASSERT_EQ(k5ccInitialize(ctx_.ctx, other.cache), 0);
    for (const char *host : {"x", "yyyyyyyyy", "zz", "w"}) storeVia(other.cache, host);
    storeVia(cache(), "d");
    EXPECT_EQ(hosts(), (std::vector<std::string>{"x", "yyyyyyyyy", "zz", "w", "d"}));
}

TEST_P(CacheContract, LargeCacheReadsBackWhole) {
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        CredRecipe s;
        s.serverHost = "h" + std::to_string(i);
        s.ticket = std::string(100 + i, 't');
        store(s);
        expected.push_back(s.serverHost);
    }
    EXPECT_EQ(hosts(), expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CacheContract,
                         ::testing::Values(Kind{K5_CACHE_FILE, "File", 187}, Kind{K5_CACHE_MEMORY, "Memory", 185}),
                         [](const ::testing::TestParamInfo<Kind> &instance) { return std::string(instance.param.label); });

} // namespace
} // namespace kavtec::test
