// Service tickets from a real KDC: in the client's realm and across two
// realms with cross-realm keys. The peer's own library opens each ticket
// with the service's key from its keytab, which shows that the ticket is
// genuine, names our client and carries the session key our cache holds.
#include "lab.h"
#include "peers/relay/udp_relay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <cstring>

using namespace kavtec::test;

namespace {

// What the application server peer found in a ticket ("name: value").
std::map<std::string, std::string> openWithKeytab(const std::vector<uint8_t> &ticket, const std::string &keytab)
{
    TempDir dir("kv-ticket");
    const std::string file = dir / "ticket.der";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(ticket.data()),
                                                std::streamsize(ticket.size()));
    std::string out;
    const int rc = runProgram({binaryDir() + "/tests/peers/appserver/kv_appserver_peer", keytab, file}, &out);
    std::map<std::string, std::string> fields;
    fields["status"] = std::to_string(rc);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (auto colon = line.find(": "); colon != std::string::npos)
            fields[line.substr(0, colon)] = line.substr(colon + 2);
    return fields;
}

std::string hex(const std::vector<uint8_t> &bytes)
{
    std::string s;
    char b[3];
    for (uint8_t x : bytes) {
        std::snprintf(b, sizeof b, "%02x", x);
        s += b;
    }
    return s;
}

const CachedCred *find(const std::vector<CachedCred> &creds, const std::string &server)
{
    for (const auto &c : creds)
        if (c.server == server)
            return &c;
    return nullptr;
}

// Asks for server with the cache's principal; the status, and *out freed.
int32_t getTicket(Ctx *ctx, const char *realm, std::initializer_list<const char *> names, int32_t options = 0)
{
    Cache cache(ctx);
    Creds in{};
    EXPECT_EQ(k5ccGetPrincipal(cache.cache, &in.client), 0);
    const char *n[3] = {nullptr, nullptr, nullptr};
    size_t i = 0;
    for (const char *x : names)
        n[i++] = x;
    EXPECT_EQ(k5BuildPrincipal(&in.server, int32_t(std::strlen(realm)), realm, n[0], n[1], n[2]), 0);
    Creds *out = nullptr;
    int32_t rc = k5GetCredentials(ctx, options, cache.cache, &in, &out);
    if (rc == 0) {
        EXPECT_NE(out, nullptr);
        EXPECT_TRUE(k5PrincipalCompare(out->server, in.server));
    }
    k5FreeCreds(out);
    k5FreeCredContents(&in);
    return rc;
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
