// Initial tickets from a real KDC: with and without required
// preauthentication, the KDC's refusals, and the reply checks (through a
// relay that rewrites the request on its way, so that the KDC's honest
// answer no longer matches what this library asked for).
#include "lab.h"
#include "peers/relay/udp_relay.h"

#include "krb5/proto/exchange.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kavtec::test;

namespace {

constexpr int32_t kTicketFlagPreauth = 0x00200000;
constexpr int32_t kTicketFlagInitial = 0x00400000;

class InitialTicket : public ::testing::Test {
protected:
    void SetUp() override
    {
        Lab::get().realm("TEST.REALM");
        Lab::get().configureRealms("TEST.REALM");
    }
};

TEST_F(InitialTicket, IsObtainedAndStoredWithAndWithoutRequiredPreauthentication)
{
    for (const char *user : {"alice", "carol"}) {
        SCOPED_TRACE(user);
        Context c(user, "TEST.REALM", (std::string(user) + ".cch").c_str());
        ASSERT_EQ(c.status, 0);
        ASSERT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
        EXPECT_EQ(c.ctx->last_error, 0);

        std::string owner;
        auto creds = listCache(c.ctx, &owner);
        EXPECT_EQ(owner, std::string(user) + "@TEST.REALM");
        ASSERT_EQ(creds.size(), 1u);
        EXPECT_EQ(creds[0].server, "krbtgt/TEST.REALM@TEST.REALM");
        EXPECT_EQ(creds[0].client, std::string(user) + "@TEST.REALM");
        EXPECT_EQ(creds[0].key.size(), 8u); // a DES session key, as asked
        EXPECT_TRUE(creds[0].flags & kTicketFlagInitial);
        // carol's ticket says the KDC saw our encrypted timestamp.
        EXPECT_EQ((creds[0].flags & kTicketFlagPreauth) != 0, std::string(user) == "carol");
        EXPECT_GT(creds[0].times.endtime, creds[0].times.starttime);
        EXPECT_FALSE(creds[0].ticket.empty());
    }
}

TEST_F(InitialTicket, RefusalsGiveTheKdcsCodeAndKeepItsError)
{
    struct Case {
        const char *user;
        const char *password;
        int32_t status;
        int32_t kdcError; // 0: no KRB-ERROR ends the exchange
    } cases[] = {
        {"alice", "wrong", 111, 0},   // no preauthentication: the reply does not open
        {"carol", "wrong", 24, 24},   // preauthentication failed
        {"nobody", "secret", 6, 6},   // client not in the database
    };
    Context holder("alice", "TEST.REALM", "refused.cch");
    ASSERT_EQ(holder.status, 0);
    ASSERT_EQ(kinit(holder.ctx, KdcRealm::password()), 0);
    const auto held = listCache(holder.ctx);
    ASSERT_EQ(held.size(), 1u);
    for (const auto &t : cases) {
        SCOPED_TRACE(t.user);
        Context c(t.user, "TEST.REALM", "refused.cch");
        ASSERT_EQ(c.status, 0);
        EXPECT_EQ(kinit(c.ctx, t.password), t.status);
        EXPECT_EQ(c.ctx->last_error, t.status);
        int32_t protocolError = 0;
        char *text = nullptr;
        EXPECT_EQ(k5CtxGetError(c.ctx, 1, &protocolError, &text), t.status);
        EXPECT_EQ(protocolError, t.kdcError);
        k5Free(text);
        // The cache still holds alice's ticket and names her as its owner.
        std::string owner;
        const auto kept = listCache(c.ctx, &owner);
        EXPECT_EQ(owner, "alice@TEST.REALM");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].ticket, held[0].ticket);
    }
    // A kinit that succeeds replaces the owner and every ticket.
    Context carol("carol", "TEST.REALM", "refused.cch");
    ASSERT_EQ(kinit(carol.ctx, KdcRealm::password()), 0);
    std::string owner;
    const auto replaced = listCache(carol.ctx, &owner);
    EXPECT_EQ(owner, "carol@TEST.REALM");
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].client, "carol@TEST.REALM");
}

// A KRB-ERROR is a failure whatever its code: one of 0, or one that the
// library uses for its own failures, ends the exchange with the generic
// protocol error, and the cache keeps the ticket it held.
TEST_F(InitialTicket, ErrorRepliesWithCodeZeroOrALibraryCodeAreFailures)
{
    Context holder("alice", "TEST.REALM", "spoofed.cch");
    ASSERT_EQ(kinit(holder.ctx, KdcRealm::password()), 0);
    const auto held = listCache(holder.ctx);
    for (uint8_t code : {uint8_t(0), uint8_t(111), uint8_t(101)}) {
        SCOPED_TRACE(int(code));
        UdpRelay relay(Lab::get().realm().port());
        bool rewritten = false;
        relay.setHook([&](UdpRelay::Direction dir, std::vector<uint8_t> &d) {
            if (dir == UdpRelay::Direction::ToClient && setKrbErrorCode(d, code))
                rewritten = true;
            return UdpRelay::Action::Forward;
        });
        Lab::get().configureKdcs({"127.0.0.1:" + std::to_string(relay.port())});
        Context c("nobody", "TEST.REALM", "spoofed.cch");
        EXPECT_EQ(kinit(c.ctx, "secret"), 60);
        EXPECT_TRUE(rewritten);
        std::string owner;
        const auto kept = listCache(c.ctx, &owner);
        EXPECT_EQ(owner, "alice@TEST.REALM");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].ticket, held[0].ticket);
    }
}

// The KDC's words reach every caller escaped: control characters (an
// escape sequence, a line break, a C1 control in UTF-8) and stray bytes
// become \xNN, letters stay.
TEST_F(InitialTicket, KdcErrorTextIsHandedOutEscaped)
{
    UdpRelay relay(Lab::get().realm().port());
    bool rewritten = false;
    relay.setHook([&](UdpRelay::Direction dir, std::vector<uint8_t> &d) {
        if (dir == UdpRelay::Direction::ToClient && addKrbErrorText(d, "\x1b[2J\n$ \xc2\x9b\xff\xc3\xa9"))
            rewritten = true;
        return UdpRelay::Action::Forward;
    });
    Lab::get().configureKdcs({"127.0.0.1:" + std::to_string(relay.port())});
    Context c("nobody", "TEST.REALM", "etext.cch");
    EXPECT_EQ(kinit(c.ctx, "secret"), 6);
    ASSERT_TRUE(rewritten);
    int32_t code = 0;
    char *text = nullptr;
    k5CtxGetError(c.ctx, 0, &code, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).substr(0, 28), "\\x1b[2J\\x0a$ \\xc2\\x9b\\xff\xc3\xa9");
    k5Free(text);
}

TEST_F(InitialTicket, EmptyPasswordIsRefusedBeforeTheCacheIsTouched)
{
    Context c("alice", "TEST.REALM", "untouched.cch");
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(k5Init(c.ctx, 0, "secret"), 113);
    EXPECT_EQ(k5Init(c.ctx, 6, nullptr), 113);
    EXPECT_FALSE(std::filesystem::exists(Lab::get().cacheDir() + "/untouched.cch"));
}

TEST_F(InitialTicket, RealmMismatchIsRefusedWithoutTraffic)
{
    Context c("alice", "TEST.REALM");
    ASSERT_EQ(c.status, 0);
    Cache cache(c.ctx);
    Creds creds{};
    ASSERT_EQ(k5BuildPrincipal(&creds.client, 10, "TEST.REALM", "alice", nullptr), 0);
    ASSERT_EQ(k5BuildPrincipal(&creds.server, 10, "OTHER.TEST", "krbtgt", "OTHER.TEST", nullptr), 0);
    creds.times.endtime = k5osGetLocalTime(nullptr) + 3600;
    EXPECT_EQ(k5GetInTktWithPassword(c.ctx, nullptr, nullptr, 6, "secret", cache.cache, &creds, nullptr), 159);
    k5FreeCredContents(&creds);
}

// Where a field of the AS-REQ body lies, by walking the DER.
struct Tlv {
    size_t start, header, length;
};
bool readTlv(const std::vector<uint8_t> &d, size_t at, Tlv &t)
{
    if (at + 2 > d.size())
        return false;
    size_t len = d[at + 1], header = 2;
    if (len & 0x80) {
        size_t n = len & 0x7f;
        len = 0;
        for (size_t i = 0; i < n; ++i)
            len = len << 8 | d[at + 2 + i];
        header += n;
    }
    t = {at, header, len};
    return at + header + len <= d.size();
}
// The contents of context field [tag] inside the constructed element at at.
bool findField(const std::vector<uint8_t> &d, const Tlv &parent, uint8_t tag, Tlv &out)
{
    for (size_t p = parent.start + parent.header; p < parent.start + parent.header + parent.length;) {
        Tlv t;
        if (!readTlv(d, p, t))
            return false;
        if (d[p] == 0xA0 + tag) {
            out = t;
            return true;
        }
        p += t.header + t.length;
    }
    return false;
}
// The req-body SEQUENCE's field [tag], its inner element.
bool bodyField(const std::vector<uint8_t> &d, uint8_t tag, Tlv &inner)
{
    Tlv app, seq, bodyTag, body, field;
    if (!readTlv(d, 0, app) || !readTlv(d, app.header, seq) || !findField(d, seq, 4, bodyTag) ||
        !readTlv(d, bodyTag.start + bodyTag.header, body) || !findField(d, body, tag, field))
        return false;
    return readTlv(d, field.start + field.header, inner);
}

// Replaces the last (or first) occurrence of from by to, of the same length.
void replaceText(std::vector<uint8_t> &d, const std::string &from, const std::string &to, bool last)
{
    std::string text(d.begin(), d.end());
    size_t at = last ? text.rfind(from) : text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    std::memcpy(&d[at], to.data(), to.size());
}

TEST_F(InitialTicket, RepliesThatDoNotAnswerOurRequestAreRefused)
{
    using Dir = UdpRelay::Direction;
    struct Case {
        const char *name;
        Dir dir; // a request is rewritten so that the KDC's honest answer no longer
                 // matches it; a reply only where it is in the clear
        std::function<void(std::vector<uint8_t> &)> rewrite;
        std::function<void(Ctx *)> setup = [](Ctx *) {};
    } cases[] = {
        {"nonce", Dir::ToServer, [](std::vector<uint8_t> &d) {
             Tlv t;
             ASSERT_TRUE(bodyField(d, 7, t));
             d[t.start + t.header + t.length - 1] ^= 0x01;
         }},
        {"end time", Dir::ToServer, [](std::vector<uint8_t> &d) {
             Tlv t;
             ASSERT_TRUE(bodyField(d, 5, t));
             ASSERT_EQ(t.length, 15u);
             std::memcpy(&d[t.start + t.header], "20370101000000Z", 15);
         }},
        {"renewal time", Dir::ToServer,
         [](std::vector<uint8_t> &d) {
             Tlv t;
             ASSERT_TRUE(bodyField(d, 6, t));
             ASSERT_EQ(t.length, 15u);
             std::memcpy(&d[t.start + t.header], "20370101000000Z", 15);
         },
         [](Ctx *ctx) {
             // Renewable alone: without the default renewable-ok a longer
             // renewal time is refused only by the renewable check.
             ctx->options |= K5_OPT_RENEWABLE;
             ctx->renew_lifetime = 3600;
             ctx->realm->defaults.KDCDefOpts = 0;
         }},
        // The reply's cname follows its padata (whose salt may name alice
        // too) and precedes the ticket; the ticket's sname is its first
        // krbtgt.
        {"client name", Dir::ToClient, [](std::vector<uint8_t> &d) { replaceText(d, "alice", "alicf", true); }},
        {"ticket's server", Dir::ToClient, [](std::vector<uint8_t> &d) { replaceText(d, "krbtgt", "krbtgu", false); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UdpRelay relay(Lab::get().realm().port());
        relay.setHook([&](UdpRelay::Direction dir, std::vector<uint8_t> &d) {
            const uint8_t kind = dir == Dir::ToServer ? 0x6A : 0x6B; // AS-REQ, AS-REP
            if (dir == c.dir && !d.empty() && d[0] == kind)
                c.rewrite(d);
            return UdpRelay::Action::Forward;
        });
        Lab::get().configureKdcs({"127.0.0.1:" + std::to_string(relay.port())});
        Context ctx("alice", "TEST.REALM", "checked.cch");
        ASSERT_EQ(ctx.status, 0);
        c.setup(ctx.ctx);
        EXPECT_EQ(kinit(ctx.ctx, KdcRealm::password()), 128);
        EXPECT_GE(relay.replies(), 1);
        EXPECT_TRUE(listCache(ctx.ctx).empty());
    }
}

// The local clock as the exchanges see it, moved for one test.
struct ClockOffset {
    explicit ClockOffset(int32_t seconds) { kavtec::krb5::proto::setClockOffset(seconds); }
    ~ClockOffset() { kavtec::krb5::proto::setClockOffset(0); }
};

TEST_F(InitialTicket, KdcClockBeyondTheSkewLimitGives238)
{
    struct Case {
        int32_t offset; // local clock minus the KDC's
        const char *user;
        int32_t status;
    } cases[] = {
        {1000, "alice", 238},
        {-1000, "alice", 238},
        {200, "alice", 0},    // within the default limit of 300 seconds
        {1000, "carol", 37},  // the KDC itself refuses a timestamp that far off
    };
    size_t held = 0; // a refused kinit leaves the cache as it was
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.offset));
        ClockOffset moved(c.offset);
        Context ctx(c.user, "TEST.REALM", "skew.cch");
        ASSERT_EQ(ctx.status, 0);
        EXPECT_EQ(kinit(ctx.ctx, KdcRealm::password()), c.status);
        if (c.status == 0)
            held = 1;
        EXPECT_EQ(listCache(ctx.ctx).size(), held);
    }
}

TEST_F(InitialTicket, AnswersThatAreNoAsReplyAreRefused)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> reply;
        int32_t status;
    } cases[] = {
        {"version 4 error", {0x04, 0x0b, 0x00, 0x00}, 239},
        {"not a Kerberos message", {'h', 'e', 'l', 'l', 'o'}, 129},
        {"a ticket-granting reply", {0x6d, 0x03, 0x30, 0x01, 0x00}, 129},
        {"a datagram over 8192 bytes", std::vector<uint8_t>(9000, 0x6b), 172},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UdpRelay relay(Lab::get().realm().port());
        relay.setHook([&](UdpRelay::Direction dir, std::vector<uint8_t> &d) {
            if (dir == UdpRelay::Direction::ToClient)
                d = c.reply;
            return UdpRelay::Action::Forward;
        });
        Lab::get().configureKdcs({"127.0.0.1:" + std::to_string(relay.port())});
        Context ctx("alice", "TEST.REALM", "odd.cch");
        ASSERT_EQ(ctx.status, 0);
        EXPECT_EQ(kinit(ctx.ctx, KdcRealm::password()), c.status);
    }
}

TEST_F(InitialTicket, ConfiguredTimestampTypeFiveIsSentAtOnce)
{
    // PreAuthList 5: the first request already carries the encrypted
    // timestamp under its historic number; the KDC passes over a type it
    // does not know and answers alice directly.
    ConfigSeed seed;
    seed.defaultRealm = "TEST.REALM";
    seed.kdcTimeout = 5;
    seed.preAuthList = {5};
    int requests = 0;
    UdpRelay relay(Lab::get().realm().port());
    relay.setHook([&](UdpRelay::Direction dir, std::vector<uint8_t> &d) {
        if (dir == UdpRelay::Direction::ToServer) {
            ++requests;
            Tlv app, seq, padata;
            EXPECT_TRUE(readTlv(d, 0, app) && readTlv(d, app.header, seq) && findField(d, seq, 3, padata));
        }
        return UdpRelay::Action::Forward;
    });
    seed.realms = {{"TEST.REALM", {"127.0.0.1:" + std::to_string(relay.port())}}};
    Lab::get().configure(seed);
    Context ctx("alice", "TEST.REALM", "type5.cch");
    ASSERT_EQ(ctx.status, 0);
    EXPECT_EQ(kinit(ctx.ctx, KdcRealm::password()), 0);
    EXPECT_EQ(requests, 1);
}

} // namespace

namespace {

// The etype of the PA-ENC-TIMESTAMP in an AS-REQ (0 when it has none):
// padata-type [1] 2, then padata-value [2] holding EncryptedData, whose
// etype [0] comes first.
int32_t timestampEtype(const std::vector<uint8_t> &d)
{
    const uint8_t type2[] = {0xA1, 0x03, 0x02, 0x01, 0x02, 0xA2};
    for (size_t i = 0; i + sizeof type2 < d.size(); ++i) {
        if (std::memcmp(&d[i], type2, sizeof type2) != 0)
            continue;
        Tlv value, octets, seq, etype;
        if (!readTlv(d, i + 5, value) || !readTlv(d, value.start + value.header, octets) ||
            !readTlv(d, octets.start + octets.header, seq) || !findField(d, seq, 0, etype))
            return -1;
        return d[etype.start + etype.header + 2];
    }
    return 0;
}

} // namespace

// Someone on the path rewrites an AES-only request to ask for DES: the KDC
// (which allows weak crypto) answers honestly for what it reads, an
// ETYPE-INFO2 naming DES, a reply sealed in des-cbc-md5 with a DES session
// key. None of it is taken: the timestamp stays AES, and the reply is refused
// as one in a type the request never offered.
TEST_F(InitialTicket, TypesTheRequestDidNotOfferAreNeverUsed)
{
    using Dir = UdpRelay::Direction;
    for (const char *user : {"alice", "carol"}) {
        SCOPED_TRACE(user);
        UdpRelay relay(Lab::get().realm().port());
        std::vector<int32_t> timestampTypes;
        relay.setHook([&](Dir dir, std::vector<uint8_t> &d) {
            if (dir != Dir::ToServer || d.empty() || d[0] != 0x6A)
                return UdpRelay::Action::Forward;
            timestampTypes.push_back(timestampEtype(d));
            Tlv list;
            if (bodyField(d, 8, list)) {
                for (size_t p = list.start + list.header; p + 3 <= list.start + list.header + list.length; p += 3)
                    d[p + 2] = d[p + 2] == 18 ? 3 : d[p + 2] == 17 ? 1 : d[p + 2];
            }
            return UdpRelay::Action::Forward;
        });
        ConfigSeed seed;
        seed.defaultRealm = "TEST.REALM";
        seed.kdcTimeout = 5;
        seed.tgsEncTypes = {18, 17};
        seed.asEncTypes = {18, 17};
        seed.realms = {{"TEST.REALM", {"127.0.0.1:" + std::to_string(relay.port())}}};
        Lab::get().configure(seed);
        Context ctx(user, "TEST.REALM", "forced-des.cch");
        ASSERT_EQ(ctx.status, 0);
        EXPECT_EQ(kinit(ctx.ctx, KdcRealm::password()), 124);
        EXPECT_TRUE(listCache(ctx.ctx).empty());
        for (int32_t t : timestampTypes) {
            EXPECT_TRUE(t == 0 || t == 18) << t;
        }
        if (std::string(user) == "carol") {
            EXPECT_EQ(timestampTypes.size(), 2u); // the second request carries the timestamp
        }
    }
    // Unrewritten, the same list gives AES tickets.
    Lab::get().configureRealms("TEST.REALM", 5, {18, 17}, {18, 17});
    Context ctx("carol", "TEST.REALM", "forced-des.cch");
    ASSERT_EQ(kinit(ctx.ctx, KdcRealm::password()), 0);
    auto creds = listCache(ctx.ctx);
    ASSERT_EQ(creds.size(), 1u);
    EXPECT_EQ(creds[0].key.size(), 32u);
}
