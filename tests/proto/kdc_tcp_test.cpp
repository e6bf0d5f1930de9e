// KDC requests over TCP: the move to TCP after "response too big" (52) on
// UDP, KDC entries that name TCP, requests larger than the UDP preference
// limit, and the stream replies a KDC must not be able to use against us
// (closed midway, a huge claimed length, a reply that drips).
#include "lab.h"
#include "peers/kdc/fake_kdc.h"

#include "krb5/net/net.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace kavtec::test;
using namespace std::chrono;

namespace {

// A KRB-ERROR 52 as a KDC sends it for a reply that does not fit a datagram.
std::vector<uint8_t> responseTooBig()
{
    KrbError e{};
    e.stime = k5osGetLocalTime(nullptr);
    e.error = 52;
    EXPECT_EQ(k5BuildPrincipal(&e.server, 10, "TEST.REALM", "krbtgt", "TEST.REALM", nullptr), 0);
    Buffer out{};
    EXPECT_EQ(k5MkError(&e, &out), 0);
    std::vector<uint8_t> bytes(out.data, out.data + out.length);
    k5Free(out.data);
    k5FreePrincipal(e.server);
    return bytes;
}

// The seed leaves an earlier value in place when it names none, so every
// configuration here names the limit (1465 is the built-in default).
void configure(std::vector<std::string> kdcs, int timeout, uint32_t udpLimit = 1465)
{
    ConfigSeed seed;
    seed.defaultRealm = "TEST.REALM";
    seed.kdcTimeout = timeout;
    seed.tgsEncTypes = {3, 1};
    seed.udpPreferenceLimit = udpLimit;
    seed.realms = {{"TEST.REALM", std::move(kdcs)}};
    Lab::get().configure(seed);
}

std::string at(const FakeKdc &k) { return "127.0.0.1:" + std::to_string(k.port()); }

TEST(KdcOverTcp, TheRequestGoesOverTcpWhenUdpSaysTooBigOrTheEntryOrItsSizeSaysSo)
{
    const uint16_t real = Lab::get().realm().port();
    struct Case {
        const char *what;
        const char *prefix;   // of the KDC entry
        uint32_t udpLimit;    // UdpPreferenceLimit
        int datagrams;        // seen by the fake KDC
    } cases[] = {
        {"52 on UDP, then TCP", "", 1465, 1},
        {"an entry naming TCP", "tcp/", 1465, 0},
        {"an entry naming UDP still moves on 52", "udp/", 1465, 1},
        {"a request above the limit goes TCP first", "", 100, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeKdc kdc(responseTooBig(), FakeKdc::Stream::Relay, real);
        configure({c.prefix + at(kdc)}, 5, c.udpLimit);
        Context ctx("alice", "TEST.REALM", "tcp.cch");
        ASSERT_EQ(ctx.status, 0);
        EXPECT_EQ(kinit(ctx.ctx, KdcRealm::password()), 0);
        EXPECT_EQ(kdc.datagrams(), c.datagrams);
        EXPECT_GE(kdc.connections(), 1);
        EXPECT_FALSE(listCache(ctx.ctx).empty());
    }
}

// A KDC whose TCP stream is broken is no answer: the next KDC of the realm
// is asked in the same exchange, and a realm of nothing else ends with 173
// before its rounds would have (never waiting on the broken stream).
TEST(KdcOverTcp, ABrokenStreamIsNoAnswerAndTheNextKdcIsAsked)
{
    for (auto stream : {FakeKdc::Stream::CloseMidway, FakeKdc::Stream::HugeClaim, FakeKdc::Stream::Drip}) {
        SCOPED_TRACE(int(stream));
        FakeKdc broken(responseTooBig(), stream);
        configure({at(broken), Lab::get().realm().kdcAddress()}, 5);
        Context ctx("alice", "TEST.REALM", "broken-tcp.cch");
        ASSERT_EQ(ctx.status, 0);
        EXPECT_EQ(kinit(ctx.ctx, KdcRealm::password()), 0);
        EXPECT_EQ(broken.connections(), 1);
    }
}

// A forged 52 buys nothing: with a KDC that drips its TCP reply, the
// exchange still ends at the deadline of its UDP rounds (one round of 2
// seconds with KDCTimeOut 2), not later.
TEST(KdcOverTcp, TheMoveToTcpStaysWithinTheExchangesDeadline)
{
    FakeKdc dripping(responseTooBig(), FakeKdc::Stream::Drip);
    configure({at(dripping)}, 2);
    Context ctx("alice", "TEST.REALM", "drip.cch");
    ASSERT_EQ(ctx.status, 0);
    const auto start = steady_clock::now();
    EXPECT_EQ(kinit(ctx.ctx, KdcRealm::password()), 173);
    EXPECT_LT(steady_clock::now() - start, milliseconds(3500));
    EXPECT_EQ(dripping.connections(), 1);
    EXPECT_EQ(dripping.datagrams(), 1);
}

// The framing's bounds on a claimed length, on a socket pair: a claim above
// 1 MiB (or above 2^31-1) is refused at once, before any byte of it is
// read; a stream that ends inside its message is 131.
TEST(KdcOverTcp, AClaimedLengthIsCheckedBeforeItsBytesAreAwaited)
{
    configure({"127.0.0.1"}, 5); // the library started
    struct Case {
        std::vector<uint8_t> sent;
        bool closeAfter;
        int32_t code;
    } cases[] = {
        {{0x00, 0x10, 0x00, 0x01}, false, 235}, // 1 MiB + 1
        {{0x80, 0x00, 0x00, 0x00}, false, 235}, // 2^31
        {{0xff, 0xff, 0xff, 0xff}, false, 235},
        {{0x00, 0x00, 0x00, 0x05, 1, 2}, true, 131},
        {{0x00, 0x00}, true, 131},
        {{0x00, 0x00, 0x00, 0x02, 7, 9}, false, 0},
    };
    for (const auto &c : cases) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ASSERT_EQ(::write(pair[1], c.sent.data(), c.sent.size()), ssize_t(c.sent.size()));
        if (c.closeAfter)
            ::close(pair[1]);
        Buffer *message = nullptr;
        const auto start = steady_clock::now();
        EXPECT_EQ(k5osReadMessage(pair[0], &message), c.code) << c.sent.size();
        EXPECT_LT(steady_clock::now() - start, milliseconds(1000)); // not the 2-second silence
        if (c.code == 0) {
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->length, 2);
        }
        k5FreeBuffer(message);
        ::close(pair[0]);
        if (!c.closeAfter)
            ::close(pair[1]);
    }
}

} // namespace
