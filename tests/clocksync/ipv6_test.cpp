// Scenario: time servers on IPv6. chronyd bound to ::1 corrects the
// simulated clock over NTP, a TIME server on ::1 answers over TCP, and
// server names with IPv6 literals split into host and port.
#include "clock_fixture.h"

#include "clocksync/engine/messages.h"
#include "clocksync/engine/server_address.h"
#include "peers/timeservers/time_servers.h"

#include <arpa/inet.h>
#include <thread>

using namespace kavtec;
using namespace kavtec::test;

class Ipv6Scenario : public ClockTest {};

TEST_F(Ipv6Scenario, ChronyOnTheIPv6LoopbackCorrectsTheClock)
{
    ChronyServer chrony(peersDir(), 3, ChronyServer::Loopback::V6);
    setSimulatedOffset(1500);
    auto settings = ntpOnly(chrony.address());
    EXPECT_EQ(lcs::RunSynchronization(&settings), 0);
    EXPECT_LE(std::llabs(simulatedOffset()), kLoopbackToleranceMs);
    EXPECT_EQ(mask(), lcs::MASK_PRIMARY_NTP_USED);
    const lcs::ReportedEvent *set = event(lcs::EVT_SET_MS);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(textArgument(set, 0), chrony.address());
}

TEST_F(Ipv6Scenario, ATimeServerOnTheIPv6LoopbackAnswersOverTcp)
{
    // A one-connection TIME server on [::1]: the seconds since 1900 now.
    const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length);
    std::thread server([listener] {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        const uint32_t now = htonl(uint32_t(::time(nullptr) + 2208988800u));
        ::send(c, &now, sizeof now, MSG_NOSIGNAL);
        ::close(c);
    });
    setSimulatedOffset(-4000);
    lcs::ServerSettings settings;
    settings.primaryAddress = "[::1]:" + std::to_string(ntohs(a.sin6_port));
    settings.primaryTime = true;
    lcs::RunSynchronization(&settings);
    server.join();
    ::close(listener);
    EXPECT_NE(event(lcs::EVT_SET_SECONDS), nullptr) << "events: " << eventIds().size();
    EXPECT_LE(std::llabs(simulatedOffset()), 1000); // to the second
}

TEST(Ipv6ServerNames, LiteralsSplitIntoHostAndPort)
{
    struct Case {
        const char *name, *host;
        uint16_t port;
    };
    const Case cases[] = {
        {"[2001:db8::1]:123", "2001:db8::1", 123},
        {"[::1]", "::1", 0},
        {"2001:db8::1", "2001:db8::1", 0},
        {"::1", "::1", 0},
        {"[::1]:0", "[::1]:0", 0},
        {"time.example:1123", "time.example", 1123},
    };
    for (const Case &c : cases) {
        const lcs::ServerName n = lcs::splitServerName(c.name);
        EXPECT_EQ(n.host, c.host) << c.name;
        EXPECT_EQ(n.port, c.port) << c.name;
    }
    // An IPv6 literal is its own address; a dotted one stays IPv4 only.
    const auto v6 = lcs::resolveServer("::1", 123);
    ASSERT_EQ(v6.size(), 1u);
    EXPECT_EQ(v6[0].family(), AF_INET6);
    const auto v4 = lcs::resolveServer("127.0.0.1", 123);
    ASSERT_EQ(v4.size(), 1u);
    EXPECT_EQ(v4[0].family(), AF_INET);
}
