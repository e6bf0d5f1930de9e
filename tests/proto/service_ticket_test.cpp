// Service tickets from a real KDC: in the client's realm and across two
// realms with cross-realm keys. The peer's own library opens each ticket
// with the service's key from its keytab, which shows that the ticket is
// genuine, names our client and carries the session key our cache holds.
#include "lab.h"
#include "peers/relay/udp_relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <cstring>

using namespace kavtec::test;

namespace {

const CachedCred *find(const std::vector<CachedCred> &creds, const std::string &server)
{
    for (const auto &c : creds)
        if (c.server == server)
            return &c;
    return nullptr;
}

TEST(ServiceTicket, SameRealmTicketOpensWithTheServiceKey)
{
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    Lab::get().configureRealms("TEST.REALM");
    Context c("alice", "TEST.REALM", "service.cch");
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(kinit(c.ctx, KdcRealm::password()), 0);

    // Nothing cached yet, and cache-only does not ask the KDC.
    EXPECT_EQ(getTicket(c.ctx, "TEST.REALM", {"host", "localhost"}, K5_GC_CACHED), 181);
    ASSERT_EQ(getTicket(c.ctx, "TEST.REALM", {"host", "localhost"}), 0);
    // Now the cache answers.
    EXPECT_EQ(getTicket(c.ctx, "TEST.REALM", {"host", "localhost"}, K5_GC_CACHED), 0);

    auto creds = listCache(c.ctx);
    ASSERT_EQ(creds.size(), 2u);
    const CachedCred *service = find(creds, "host/localhost@TEST.REALM");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->client, "alice@TEST.REALM");

    auto opened = openWithKeytab(service->ticket, realm.keytab());
    EXPECT_EQ(opened["status"], "0");
    EXPECT_EQ(opened["server"], "host/localhost@TEST.REALM");
    EXPECT_EQ(opened["client"], "alice@TEST.REALM");
    EXPECT_EQ(opened["key"], hex(service->key));
}

TEST(ServiceTicket, ServiceNameToPrincipalCanonicalisesTheHost)
{
    Lab::get().realm("TEST.REALM");
    Lab::get().configureRealms("TEST.REALM");
    Context c("alice", "TEST.REALM");
    ASSERT_EQ(c.status, 0);
    Principal *p = nullptr;
    ASSERT_EQ(k5osSNameToPrincipal(c.ctx, "LOCALHOST", nullptr, 3, &p), 0);
    EXPECT_EQ(unparse(p), "host/localhost@TEST.REALM");
    EXPECT_EQ(p->name_type, 3);
    k5FreePrincipal(p);
    ASSERT_EQ(k5osSNameToPrincipal(c.ctx, "Some.Host.Example", "imap", 0, &p), 0);
    EXPECT_EQ(unparse(p), "imap/Some.Host.Example@HOST.EXAMPLE");
    k5FreePrincipal(p);
    EXPECT_EQ(k5osSNameToPrincipal(c.ctx, "localhost", "host", 2, &p), 190);
    EXPECT_EQ(k5osSNameToPrincipal(c.ctx, "no-such-host.invalid", "host", 3, &p), 114);
}

TEST(ServiceTicket, KdcRefusalsAndMissingTicketsGiveTheirCodes)
{
    Lab::get().realm("TEST.REALM");
    Lab::get().configureRealms("TEST.REALM");
    Context c("alice", "TEST.REALM", "refusals.cch");
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
    EXPECT_EQ(getTicket(c.ctx, "TEST.REALM", {"host", "nowhere"}), 7); // server not in the database

    // A cache that holds the principal and no ticket-granting ticket.
    Cache cache(c.ctx);
    ASSERT_EQ(k5ccInitialize(c.ctx, cache.cache), 0);
    EXPECT_EQ(getTicket(c.ctx, "TEST.REALM", {"host", "localhost"}), 181);
}

// A TGS answered with a KRB-ERROR of code 0, or of a code the library uses
// itself, fails with the generic protocol error: in the client's realm and
// on a walk across realms (which must not go on without a ticket).
TEST(ServiceTicket, ErrorRepliesWithCodeZeroOrALibraryCodeAreFailures)
{
    auto &lab = Lab::get();
    KdcRealm &realm = lab.realm("TEST.REALM");
    for (uint8_t code : {uint8_t(0), uint8_t(113)}) {
        SCOPED_TRACE(int(code));
        lab.configureRealms("TEST.REALM");
        Context c("alice", "TEST.REALM", "zero.cch");
        ASSERT_EQ(c.status, 0);
        ASSERT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
        UdpRelay relay(realm.port());
        relay.setHook([&](UdpRelay::Direction dir, std::vector<uint8_t> &d) {
            if (dir == UdpRelay::Direction::ToClient)
                setKrbErrorCode(d, code);
            return UdpRelay::Action::Forward;
        });
        lab.configureKdcs({"127.0.0.1:" + std::to_string(relay.port())});
        EXPECT_EQ(getTicket(c.ctx, "TEST.REALM", {"host", "nowhere"}), 60);
        // The walk to a realm below ours asks for krbtgt/OTHER.TEST.REALM.
        EXPECT_EQ(getTicket(c.ctx, "OTHER.TEST.REALM", {"host", "localhost"}), 60);
        EXPECT_EQ(listCache(c.ctx).size(), 1u); // the TGT alone
    }
}

// A copy of a cached credential for server with its end time moved by
// endShift seconds and, when given, other ticket bytes, stored at the end.
void storeVariant(Ctx *ctx, const char *server, int32_t endShift, const std::string &ticket = {})
{
    Cache cache(ctx);
    K5CCCursor cursor = 0;
    ASSERT_EQ(k5ccStartSeqGet(cache.cache, &cursor), 0);
    Creds c{};
    bool found = false;
    while (!found && k5ccNextCred(cache.cache, &cursor, &c) == 0) {
        found = unparse(c.server) == server;
        if (!found)
            k5FreeCredContents(&c);
    }
    k5ccEndSeqGet(cache.cache, &cursor);
    ASSERT_TRUE(found) << server;
    c.times.endtime = k5osGetLocalTime(nullptr) + endShift;
    if (!ticket.empty()) {
        k5Free(c.ticket.data);
        ASSERT_EQ(k5DataToBuffer(int32_t(ticket.size()), ticket.data(), &c.ticket), 0);
    }
    EXPECT_EQ(k5ccStoreCred(cache.cache, &c), 0);
    k5FreeCredContents(&c);
}

// The credential k5GetCredentials hands out for host/localhost.
std::vector<uint8_t> serviceTicket(Ctx *ctx, int32_t options = 0, int32_t *status = nullptr)
{
    Cache cache(ctx);
    Creds in{};
    EXPECT_EQ(k5ccGetPrincipal(cache.cache, &in.client), 0);
    EXPECT_EQ(k5BuildPrincipal(&in.server, 10, "TEST.REALM", "host", "localhost", nullptr), 0);
    Creds *out = nullptr;
    const int32_t rc = k5GetCredentials(ctx, options, cache.cache, &in, &out);
    if (status)
        *status = rc;
    std::vector<uint8_t> ticket;
    if (rc == 0) {
        EXPECT_GT(out->times.endtime, k5osGetLocalTime(nullptr));
        ticket.assign(out->ticket.data, out->ticket.data + out->ticket.length);
    }
    k5FreeCreds(out);
    k5FreeCredContents(&in);
    return ticket;
}

// Cached tickets that have ended are passed over (a service ticket is asked
// for anew, an ended TGT is no TGT); of those still valid the newest is
// taken.
TEST(ServiceTicket, CacheServesOnlyTicketsStillValidAndTheNewestFirst)
{
    Lab::get().realm("TEST.REALM");
    Lab::get().configureRealms("TEST.REALM");
    Context c("alice", "TEST.REALM", "expiry.cch");
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
    ASSERT_EQ(getTicket(c.ctx, "TEST.REALM", {"host", "localhost"}), 0);
    // The service ticket again, ended an hour ago, stored last.
    storeVariant(c.ctx, "host/localhost@TEST.REALM", -3600, "ended");
    int32_t rc = -1;
    auto ticket = serviceTicket(c.ctx, K5_GC_CACHED, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(std::string(ticket.begin(), ticket.end()), "ended");
    // A newer one still valid is taken before the older.
    storeVariant(c.ctx, "host/localhost@TEST.REALM", 600, "newer");
    ticket = serviceTicket(c.ctx, K5_GC_CACHED, &rc);
    EXPECT_EQ(std::string(ticket.begin(), ticket.end()), "newer");

    // Every ticket of the cache ended an hour ago, the TGT included: the
    // cache has nothing to use and no TGS request is made with the TGT.
    {
        Cache cache(c.ctx);
        std::vector<Creds> all;
        K5CCCursor cursor = 0;
        ASSERT_EQ(k5ccStartSeqGet(cache.cache, &cursor), 0);
        for (Creds cr{}; k5ccNextCred(cache.cache, &cursor, &cr) == 0; cr = Creds{})
            all.push_back(cr);
        k5ccEndSeqGet(cache.cache, &cursor);
        ASSERT_EQ(k5ccInitialize(c.ctx, cache.cache), 0);
        for (Creds &cr : all) {
            cr.times.endtime = k5osGetLocalTime(nullptr) - 3600;
            EXPECT_EQ(k5ccStoreCred(cache.cache, &cr), 0);
            k5FreeCredContents(&cr);
        }
    }
    serviceTicket(c.ctx, K5_GC_CACHED, &rc);
    EXPECT_EQ(rc, 181);
    serviceTicket(c.ctx, 0, &rc);
    EXPECT_EQ(rc, 181);
}

// A krbtgt whose key version needs more than 8 bits: the cached TGT is the
// KDC's ticket byte for byte (its kvno 300 intact), so the KDC opens it for
// the next request.
TEST(ServiceTicket, TicketsAreCachedAsTheKdcSentThem)
{
    auto &lab = Lab::get();
    KdcRealm &realm = lab.realm("KVNO.TEST");
    ASSERT_EQ(runProgram({"kadmin.heimdal", "--config-file=" + realm.krb5Conf(), "-l", "modify", "--kvno=300",
                          "krbtgt/KVNO.TEST"}),
              0);
    lab.configureRealms("KVNO.TEST");
    Context c("alice", "KVNO.TEST", "kvno.cch");
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
    const auto tgt = listCache(c.ctx);
    ASSERT_EQ(tgt.size(), 1u);
    // EncryptedData kvno [1] INTEGER 300.
    const std::vector<uint8_t> kvno300 = {0xA1, 0x04, 0x02, 0x02, 0x01, 0x2C};
    EXPECT_NE(std::search(tgt[0].ticket.begin(), tgt[0].ticket.end(), kvno300.begin(), kvno300.end()),
              tgt[0].ticket.end());
    EXPECT_EQ(getTicket(c.ctx, "KVNO.TEST", {"host", "localhost"}), 0);
}

TEST(ServiceTicket, RepliesNamingOtherPrincipalsAreRefused)
{
    // The names a TGS reply carries in the clear: its cname follows the
    // padata and precedes the ticket, whose sname is the first "localhost".
    struct Case {
        const char *name, *from, *to;
        bool last;
    } cases[] = {
        {"client name", "alice", "alicf", true},
        {"ticket's server", "localhost", "localhosu", false},
    };
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        Lab::get().configureRealms("TEST.REALM");
        Context c("alice", "TEST.REALM", "renamed.cch");
        ASSERT_EQ(c.status, 0);
        ASSERT_EQ(kinit(c.ctx, KdcRealm::password()), 0);

        UdpRelay relay(realm.port());
        relay.setHook([&](UdpRelay::Direction dir, std::vector<uint8_t> &d) {
            if (dir == UdpRelay::Direction::ToClient && !d.empty() && d[0] == 0x6D) {
                std::string text(d.begin(), d.end());
                size_t at = t.last ? text.rfind(t.from) : text.find(t.from);
                EXPECT_NE(at, std::string::npos);
                if (at != std::string::npos)
                    std::memcpy(&d[at], t.to, std::strlen(t.to));
            }
            return UdpRelay::Action::Forward;
        });
        Lab::get().configureKdcs({"127.0.0.1:" + std::to_string(relay.port())});
        EXPECT_EQ(getTicket(c.ctx, "TEST.REALM", {"host", "localhost"}), 128);
        EXPECT_EQ(relay.replies(), 1);
        EXPECT_EQ(listCache(c.ctx).size(), 1u); // the TGT alone
    }
}

TEST(ServiceTicket, CrossRealmTicketStoresTheIntermediateTgt)
{
    Lab::get().crossRealms("ALPHA.TEST", "BETA.TEST");
    Lab::get().configureRealms("ALPHA.TEST");
    Context c("alice", "ALPHA.TEST", "cross.cch");
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
    ASSERT_EQ(getTicket(c.ctx, "BETA.TEST", {"host", "localhost"}), 0);

    auto creds = listCache(c.ctx);
    ASSERT_EQ(creds.size(), 3u);
    EXPECT_EQ(creds[0].server, "krbtgt/ALPHA.TEST@ALPHA.TEST");
    EXPECT_EQ(creds[1].server, "krbtgt/BETA.TEST@ALPHA.TEST"); // stored before the service ticket
    EXPECT_EQ(creds[2].server, "host/localhost@BETA.TEST");
    EXPECT_EQ(creds[2].client, "alice@ALPHA.TEST");

    auto opened = openWithKeytab(creds[2].ticket, Lab::get().realm("BETA.TEST").keytab());
    EXPECT_EQ(opened["status"], "0");
    EXPECT_EQ(opened["client"], "alice@ALPHA.TEST");
    EXPECT_EQ(opened["key"], hex(creds[2].key));

    // A second service of the other realm reuses the cross-realm ticket.
    ASSERT_EQ(getTicket(c.ctx, "BETA.TEST", {"carol"}), 0);
    EXPECT_EQ(listCache(c.ctx).size(), 4u);

    // A realm no key leads to: ALPHA.TEST refuses both krbtgt/GAMMA.TEST
    // and krbtgt/TEST, and the walk ends with the KDC's refusal, storing
    // nothing.
    EXPECT_EQ(getTicket(c.ctx, "GAMMA.TEST", {"host", "localhost"}), 7);
    EXPECT_EQ(listCache(c.ctx).size(), 4u);
}

TEST(ServiceTicket, WalkClimbsToTheCommonRealmWhenNoDirectKeyExists)
{
    // A.B.C shares keys only with B.C, and B.C with D.B.C: asked for
    // krbtgt/D.B.C@A.B.C, A.B.C refuses, so the walk gets krbtgt/B.C from
    // A.B.C, then krbtgt/D.B.C from B.C, then the service ticket.
    auto &lab = Lab::get();
    lab.crossRealms("A.B.C", "B.C");
    lab.crossRealmsWithExisting("B.C", "D.B.C");
    lab.configureRealms("A.B.C");
    Context c("alice", "A.B.C", "walk.cch");
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
    ASSERT_EQ(getTicket(c.ctx, "D.B.C", {"host", "localhost"}), 0);

    auto creds = listCache(c.ctx);
    std::vector<std::string> servers;
    for (const auto &cr : creds)
        servers.push_back(cr.server);
    EXPECT_EQ(servers, (std::vector<std::string>{"krbtgt/A.B.C@A.B.C", "krbtgt/B.C@A.B.C", "krbtgt/D.B.C@B.C",
                                                 "host/localhost@D.B.C"}));
    auto opened = openWithKeytab(creds.back().ticket, lab.realm("D.B.C").keytab());
    EXPECT_EQ(opened["client"], "alice@A.B.C");
}

} // namespace
