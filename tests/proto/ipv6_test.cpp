// KDCs and password servers on IPv6: a KDC reached at its IPv6 address over
// UDP and TCP, the password changed at a kpasswd server's IPv6 address,
// server names with IPv6 literals and ports, and a host of both families
// asked at its IPv4 address first.
#include "lab.h"
#include "peers/kdc/kpasswdd.h"

#include "krb5/net/net.h"
#include "krb5/net/resolve.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace kavtec::test;
namespace net = kavtec::krb5::net;

namespace {

constexpr const char *kRealm = "V6.TEST";

// Names a single KDC entry for the realm, so a ticket that arrives can only have come from the
// address in that entry. Call it before creating a Context or asking for destinations, as both are
// meant to work from this configuration.
void configureKdc(const std::string &kdc)
{
    ConfigSeed seed;
    seed.defaultRealm = kRealm;
    seed.kdcTimeout = 5;
    seed.realms = {{kRealm, {kdc}}};
    Lab::get().configure(seed);
}

TEST(Ipv6, AKdcIsReachedAtItsIPv6AddressOverUdpAndTcp)
{
    KdcRealm &realm = Lab::get().realm(kRealm, RealmCrypto::AesOnly);
    const std::string port = std::to_string(realm.port());
    // Both entries share one port number; only the "tcp/" prefix changes the transport.
    for (const std::string &kdc : {"[::1]:" + port, "tcp/[::1]:" + port}) {
        SCOPED_TRACE(kdc);
        configureKdc(kdc);
        Context c("carol", kRealm, "v6.cch");
        ASSERT_EQ(c.status, 0);
        ASSERT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
        EXPECT_EQ(getTicket(c.ctx, kRealm, {"host", "localhost"}), 0);
        // One ticket-granting ticket from kinit and one for host/localhost, so both kinds of
        // request went through.
        EXPECT_EQ(listCache(c.ctx).size(), 2u);
    }
    // The loop ends with the "tcp/" entry configured, so the plain entry is set again before its
    // destinations are listed.
    std::vector<net::Destination> d;
    configureKdc("[::1]:" + port);
    ASSERT_EQ(net::kdcDestinations(kRealm, d), 0);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].family, AF_INET6);
    EXPECT_EQ(ntohs(d[0].port), realm.port());
}

TEST(Ipv6, ThePasswordIsChangedAtTheServersIPv6Address)
{
    KdcRealm &realm = Lab::get().realm(kRealm, RealmCrypto::AesOnly);
    // A principal of this case's own, as its password changes.
    ASSERT_EQ(runProgram({"kadmin.heimdal", "--config-file=" + realm.krb5Conf(), "-l", "add", "--password=secret",
                          "--use-defaults", "erin6"}),
              0);
    Kpasswdd server(realm);
    ASSERT_GT(server.pid, 0);
    // The kvk command lines below give neither realm nor user; both come from this seed. The KDC
    // and the password server share ::1 and differ only in port.
    ConfigSeed seed;
    seed.defaultRealm = kRealm;
    seed.principal = "erin6";
    seed.kdcTimeout = 5;
    seed.realms = {{kRealm, {"[::1]:" + std::to_string(realm.port())}, "[::1]:" + std::to_string(server.port),
                    "kpasswd"}};
    Lab::get().configure(seed);
    TempDir dir("kv-kpasswd6");
    // The old password, then the new one. erin6 was added above with a literal password, which has
    // to equal KdcRealm::password() for this line to be accepted.
    std::ofstream(dir / "change") << KdcRealm::password() << "\nAn0ther-l0ng-Passw0rd\n";
    std::ofstream(dir / "new") << "An0ther-l0ng-Passw0rd\n";
    const std::string kvk = binaryDir() + "/tools/kvk/kvk";
    std::string out;
    ASSERT_EQ(runProgram({"bash", "-c", kvk + " kpasswd --password-file " + (dir / "change") + " 2>&1"}, &out), 0)
        << out;
    // Signing in with the new password shows that the KDC's database took the change, beyond
    // kpasswd merely reporting success.
    EXPECT_EQ(runProgram({"bash", "-c", kvk + " kinit --password-file " + (dir / "new") + " 2>&1"}, &out), 0) << out;
}

TEST(Ipv6, ServerNamesSplitIntoHostAndPort)
{
    struct Case {
        const char *name, *host;
        uint16_t port;
    };
    const Case cases[] = {
        {"kdc.example.org", "kdc.example.org", 0},
        {"kdc.example.org:750", "kdc.example.org", 750},
        {"192.0.2.7:88", "192.0.2.7", 88},
        {"[2001:db8::1]:88", "2001:db8::1", 88},
        {"[2001:db8::1]", "2001:db8::1", 0},
        {"2001:db8::1", "2001:db8::1", 0}, // a bare literal carries no port
        {"::1", "::1", 0},
        {"[2001:db8::1]:0", "[2001:db8::1]:0", 0},   // no port 0: kept as typed
        {"[2001:db8::1]:x", "[2001:db8::1]:x", 0},
        {"kdc:99999", "kdc:99999", 0},
    };
    for (const Case &c : cases) {
        // Starts at 1 so that the cases expecting 0 prove splitHostPort writes the port even when
        // the name has none or an unusable one, such as 99999, which is above 65535.
        uint16_t port = 1;
        EXPECT_EQ(net::splitHostPort(c.name, &port), c.host) << c.name;
        EXPECT_EQ(port, c.port) << c.name;
    }
}

// Run in a mount namespace of its own whose /etc/hosts names "dualhost"
// (and this host) with an IPv6 address before an IPv4 one.
TEST(Ipv6, AHostOfBothFamiliesIsAskedAtItsIPv4AddressFirst)
{
    // The test runs twice: the outer run prepares the hosts file and executes this same binary
    // again with the variable set, and that child takes this branch. The return at its end keeps
    // the child from starting another.
    if (std::getenv("KV_IPV6_HOSTS_NAMESPACE")) {
        std::vector<net::NetAddress> addresses;
        ASSERT_EQ(net::resolveHost("dualhost", addresses), 0);
        ASSERT_EQ(addresses.size(), 2u);
        EXPECT_EQ(addresses[0].family, AF_INET);
        EXPECT_EQ(addresses[0].v4, htonl(0xC0000207)); // 192.0.2.7
        EXPECT_EQ(addresses[1].family, AF_INET6);
        configureKdc("dualhost:88");
        std::vector<net::Destination> d;
        ASSERT_EQ(net::kdcDestinations(kRealm, d), 0);
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[0].family, AF_INET);
        EXPECT_EQ(d[1].family, AF_INET6);
        // This host's own addresses, as requests carry them: type 2, then 24.
        Address **local = nullptr;
        ASSERT_EQ(k5osLocalAddr(&local), 0);
        ASSERT_NE(local[0], nullptr);
        ASSERT_NE(local[1], nullptr);
        EXPECT_EQ(local[0]->addrtype, 2);
        EXPECT_EQ(local[0]->length, 4);
        EXPECT_EQ(local[1]->addrtype, 24);
        ASSERT_EQ(local[1]->length, 16);
        // First and last bytes of 2001:db8::8, the address the hosts file gives this host;
        // dualhost has ::7, so a mix-up of the two would show.
        EXPECT_EQ(local[1]->contents[0], 0x20);
        EXPECT_EQ(local[1]->contents[15], 0x08);
        EXPECT_EQ(local[2], nullptr);
        k5FreeAddresses(local);
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "a private /etc/hosts needs a mount namespace, which needs root";
    TempDir dir("kv-hosts");
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::ofstream(dir / "hosts") << "127.0.0.1 localhost\n2001:db8::7 dualhost\n192.0.2.7 dualhost\n"
                                 << "2001:db8::8 " << host << "\n192.0.2.8 " << host << "\n";
    // readlink adds no terminator; the zeroed buffer and the size less one supply it.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // With exec the test binary replaces the shell, so its exit status is the one seen below. The
    // filter repeats this test's name and must change with it.
    const std::string script = "mount --bind " + (dir / "hosts") + " /etc/hosts && KV_IPV6_HOSTS_NAMESPACE=1 exec " +
                               std::string(self) + " --gtest_filter=Ipv6.AHostOfBothFamiliesIsAskedAtItsIPv4AddressFirst";
    std::string out;
    // Private propagation keeps the bind mount inside the new namespace, leaving the machine's own
    // /etc/hosts as it was.
    const int status = runProgram({"unshare", "--mount", "--propagation", "private", "sh", "-c", script + " 2>&1"}, &out);
    // gtest prints "[ RUN" once a test starts. Without it the namespace or mount failed, which is
    // a skip; with it, a nonzero status is a real failure.
    if (status != 0 && out.find("[ RUN") == std::string::npos)
        GTEST_SKIP() << "no mount namespace here: " << out;
    EXPECT_EQ(status, 0) << out;
}

} // namespace
