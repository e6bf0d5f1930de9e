// The UDP exchange with a realm's KDCs: retry rounds over several KDCs, a
// KDC that never answers, an unknown realm; and the stream framing.
#include "lab.h"
#include "peers/relay/udp_relay.h"

#include "krb5/net/net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstring>
#include <thread>

using namespace kavtec::test;
using namespace std::chrono;

namespace {

void configureKdcs(std::vector<std::string> kdcs, int timeout) { Lab::get().configureKdcs(std::move(kdcs), timeout); }

std::string at(const UdpRelay &r) { return "127.0.0.1:" + std::to_string(r.port()); }

TEST(Transport, SecondKdcAnswersWithinTheFirstRoundWhenTheFirstIsSilent)
{
    UdpRelay silent;
    configureKdcs({at(silent), Lab::get().realm().kdcAddress()}, 5);
    Context c("alice", "TEST.REALM", "second.cch");
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
    // One 2-second wait on the silent KDC, no second round: a second round
    // would have sent to it again.
    EXPECT_EQ(silent.requests(), 1);
}

TEST(Transport, NoAnswerGives173AfterEveryRound)
{
    struct Case {
        int timeout;  // KDCTimeOut
        int requests; // one per round: waits of 2, 4 ... seconds below it
        int waited;   // seconds at least
    } cases[] = {
        {5, 2, 6},
        {4, 1, 2}, // a time-out equal to the next round's wait ends before that round
        {2, 1, 2}, // a time-out of 2 seconds or less is still one round of its length
        {1, 1, 1},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.timeout);
        UdpRelay silent;
        configureKdcs({at(silent)}, t.timeout);
        Context c("alice", "TEST.REALM", "nokdc.cch");
        ASSERT_EQ(c.status, 0);
        const auto start = steady_clock::now();
        EXPECT_EQ(kinit(c.ctx, KdcRealm::password()), 173);
        EXPECT_EQ(silent.requests(), t.requests);
        EXPECT_GE(steady_clock::now() - start, seconds(t.waited));
    }
}

// A KDC whose name does not resolve is passed over for the next one.
TEST(Transport, AKdcNameThatDoesNotResolveIsPassedForTheNext)
{
    configureKdcs({"no-such-kdc.invalid", Lab::get().realm().kdcAddress()}, 5);
    Context c("alice", "TEST.REALM", "unresolved.cch");
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
}

// A UDP port on the loopback address that nothing listens on: a datagram
// sent there comes back as "port unreachable".
uint16_t closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A KDC whose port refuses fails at once: the next KDC is asked without a
// wait, and a realm of refusing KDCs ends with 173 without waiting out its
// rounds.
TEST(Transport, KdcPortThatIsUnreachableFailsAtOnce)
{
    const std::string refusing = "127.0.0.1:" + std::to_string(closedPort());
    configureKdcs({refusing, Lab::get().realm().kdcAddress()}, 5);
    Context c("alice", "TEST.REALM", "refusing.cch");
    ASSERT_EQ(c.status, 0);
    auto start = steady_clock::now();
    EXPECT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
    EXPECT_LT(steady_clock::now() - start, milliseconds(1500)); // not the 2-second wait on the first

    configureKdcs({refusing}, 5);
    start = steady_clock::now();
    EXPECT_EQ(kinit(c.ctx, KdcRealm::password()), 173);
    EXPECT_LT(steady_clock::now() - start, milliseconds(1500)); // not the 6 seconds of two rounds
}

// A datagram that reaches our socket from another address or port than
// the KDC's is not the reply: the exchange waits for the KDC's own.
TEST(Transport, DatagramFromAnotherSenderIsNotTheReply)
{
    auto bound = [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        return fd;
    };
    const int kdc = bound(), spoofer = bound(), upstream = bound();
    sockaddr_in at{};
    socklen_t n = sizeof at;
    ::getsockname(kdc, reinterpret_cast<sockaddr *>(&at), &n);
    // The fake KDC: on the request, a forged answer from the other port
    // first, then the real KDC's answer from its own.
    std::thread server([&] {
        std::vector<uint8_t> buffer(65536);
        sockaddr_in client{};
        socklen_t cn = sizeof client;
        const ssize_t got = ::recvfrom(kdc, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&client), &cn);
        if (got <= 0)
            return;
        const uint8_t forged[] = {0x30, 0x00};
        ::sendto(spoofer, forged, sizeof forged, 0, reinterpret_cast<sockaddr *>(&client), cn);
        std::this_thread::sleep_for(milliseconds(50));
        sockaddr_in real{};
        real.sin_family = AF_INET;
        real.sin_port = htons(Lab::get().realm().port());
        real.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(upstream, buffer.data(), size_t(got), 0, reinterpret_cast<sockaddr *>(&real), sizeof real);
        const ssize_t answer = ::recv(upstream, buffer.data(), buffer.size(), 0);
        if (answer > 0)
            ::sendto(kdc, buffer.data(), size_t(answer), 0, reinterpret_cast<sockaddr *>(&client), cn);
    });
    Lab::get().realm(); // started before the configuration names it
    configureKdcs({"127.0.0.1:" + std::to_string(ntohs(at.sin_port))}, 5);
    Context c("alice", "TEST.REALM", "spoofed.cch");
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
    server.join();
    for (int fd : {kdc, spoofer, upstream})
        ::close(fd);
}

TEST(Transport, DroppedRequestIsRetriedInTheNextRound)
{
    UdpRelay relay(Lab::get().realm().port());
    int seen = 0;
    relay.setHook([&](UdpRelay::Direction d, std::vector<uint8_t> &) {
        return d == UdpRelay::Direction::ToServer && seen++ == 0 ? UdpRelay::Action::Drop : UdpRelay::Action::Forward;
    });
    configureKdcs({at(relay)}, 5);
    Context c("alice", "TEST.REALM", "retry.cch");
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
    EXPECT_EQ(relay.requests(), 2);
}

TEST(Transport, AbsentOrZeroTimeOutMeansThirtySeconds)
{
    for (int configured : {-1, 0, 5}) {
        configureKdcs({"127.0.0.1"}, configured);
        EXPECT_EQ(kavtec::krb5::net::kdcTimeoutSeconds(), configured > 0 ? configured : 30) << configured;
    }
}

TEST(Transport, UnknownRealmGives171WithoutTraffic)
{
    UdpRelay watcher;
    configureKdcs({at(watcher)}, 5);
    Buffer request{3, const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>("abc"))};
    Buffer *reply = nullptr;
    EXPECT_EQ(kavtec::krb5::net::sendToKdc(request, "NOT.CONFIGURED", &reply), 171);
    EXPECT_EQ(reply, nullptr);

    // The same through an exchange: a client of a realm without KDCs.
    Context c("alice", "TEST.REALM");
    ASSERT_EQ(c.status, 0);
    Cache cache(c.ctx);
    Creds creds{};
    ASSERT_EQ(k5BuildPrincipal(&creds.client, 14, "NOT.CONFIGURED", "alice", nullptr), 0);
    ASSERT_EQ(k5BuildPrincipal(&creds.server, 14, "NOT.CONFIGURED", "krbtgt", "NOT.CONFIGURED", nullptr), 0);
    creds.times.endtime = k5osGetLocalTime(nullptr) + 3600;
    EXPECT_EQ(k5GetInTktWithPassword(c.ctx, nullptr, nullptr, 6, "secret", cache.cache, &creds, nullptr), 171);
    k5FreeCredContents(&creds);
    EXPECT_EQ(watcher.requests(), 0);
}

TEST(Transport, KdcListAndAdminServerComeFromTheConfiguration)
{
    configureKdcs({"kdc1.test.realm", "127.0.0.1:8888"}, 5);
    Principal *p = nullptr;
    ASSERT_EQ(k5BuildPrincipal(&p, 10, "TEST.REALM", "alice", nullptr), 0);
    char **hosts = nullptr;
    ASSERT_EQ(k5osGetKrbHst(p, &hosts), 0);
    ASSERT_NE(hosts, nullptr);
    EXPECT_STREQ(hosts[0], "kdc1.test.realm");
    EXPECT_STREQ(hosts[1], "127.0.0.1:8888");
    EXPECT_EQ(hosts[2], nullptr);
    for (char **h = hosts; *h; ++h)
        k5Free(*h);
    k5Free(hosts);
    k5FreePrincipal(p);

    Buffer realm{10, const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>("TEST.REALM"))};
    char **admin = nullptr;
    ASSERT_EQ(k5osGetAdminHst(&realm, &admin), 0);
    ASSERT_NE(admin, nullptr);
    EXPECT_STREQ(admin[0], "kdc1.test.realm"); // the first KDC when none is configured
    EXPECT_EQ(admin[1], nullptr);
    k5Free(admin[0]);
    k5Free(admin);

    Buffer unknown{5, const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>("OTHER"))};
    EXPECT_EQ(k5osGetAdminHst(&unknown, &admin), 0);
    EXPECT_EQ(admin, nullptr);
}

// A connected pair of stream sockets, both closed at the end.
struct StreamPair {
    int fd[2] = {-1, -1};
    StreamPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~StreamPair()
    {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
    void closePeer()
    {
        ::close(fd[1]);
        fd[1] = -1;
    }
};

TEST(Stream, MessagesKeepTheirFramingBothWays)
{
    configureKdcs({"127.0.0.1"}, 5); // the library started, sockets bound
    for (int32_t size : {0, 1, 300, 70000}) {
        SCOPED_TRACE(size);
        StreamPair s;
        std::vector<uint8_t> data(static_cast<size_t>(size));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7);
        Buffer message{size, data.empty() ? nullptr : data.data()};
        std::thread writer([&] { EXPECT_EQ(k5osWriteMessage(s.fd[0], &message), 0); });
        Buffer *got = nullptr;
        EXPECT_EQ(k5osReadMessage(s.fd[1], &got), 0);
        writer.join();
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->length, size);
        EXPECT_EQ(got->data == nullptr, size == 0);
        if (size > 0) {
            EXPECT_EQ(std::memcmp(got->data, data.data(), data.size()), 0);
        }
        k5FreeBuffer(got);
    }
}

TEST(Stream, ShortMessagesFromAPeerThatClosesAreAborted)
{
    configureKdcs({"127.0.0.1"}, 5);
    struct Case {
        std::vector<uint8_t> sent;
    } cases[] = {
        {{0x00, 0x00}},                         // half a length prefix
        {{0x00, 0x00, 0x00, 0x08, 'a', 'b'}},   // fewer bytes than announced
    };
    for (const auto &c : cases) {
        StreamPair s;
        ASSERT_EQ(::write(s.fd[1], c.sent.data(), c.sent.size()), ssize_t(c.sent.size()));
        s.closePeer();
        Buffer *got = nullptr;
        EXPECT_EQ(k5osReadMessage(s.fd[0], &got), 131);
        EXPECT_EQ(got, nullptr);
    }
}

// A length prefix above the largest message is refused as soon as it is
// read, whatever follows: claims that do not fit a signed 32-bit length
// among them. The peer stays connected and silent, so a reader that took
// the claim would wait for its bytes instead (briefly: a short stall bound).
TEST(Stream, ClaimsAboveTheLargestMessageAreRefusedAtOnce)
{
    configureKdcs({"127.0.0.1"}, 5);
    ShortStall stall;
    for (uint32_t claim : {kavtec::krb5::net::kMaxStreamMessage + 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(claim);
        StreamPair s;
        const uint8_t sent[] = {uint8_t(claim >> 24), uint8_t(claim >> 16), uint8_t(claim >> 8), uint8_t(claim), 'a', 'b'};
        ASSERT_EQ(::write(s.fd[1], sent, sizeof sent), ssize_t(sizeof sent));
        Buffer *got = nullptr;
        EXPECT_EQ(k5osReadMessage(s.fd[0], &got), 235);
        EXPECT_EQ(got, nullptr);
    }
}

TEST(Stream, ClaimedLengthCostsNothingUntilItsBytesArrive)
{
#if defined(KAVTEC_SANITIZE_ADDRESS)
    GTEST_SKIP() << "the sanitizer's shadow memory leaves no room for an address-space limit";
#else
    // The address space of this process in bytes, as the kernel counts it.
    const auto addressSpace = [] {
        std::ifstream statm("/proc/self/statm");
        size_t pages = 0;
        statm >> pages;
        return pages * size_t(::sysconf(_SC_PAGESIZE));
    };
    configureKdcs({"127.0.0.1"}, 5);
    // A prefix claiming 2 GiB - 1, two bytes, and the peer is gone: in a
    // child limited to 256 MiB more address space, reading it must end as
    // a refused claim (above the largest message), not as memory the claim
    // made us take.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StreamPair s;
        const uint8_t sent[] = {0x7f, 0xff, 0xff, 0xff, 'a', 'b'};
        if (::write(s.fd[1], sent, sizeof sent) != ssize_t(sizeof sent))
            ::_exit(1);
        s.closePeer();
        const rlimit limit{addressSpace() + (256u << 20), addressSpace() + (256u << 20)};
        ::setrlimit(RLIMIT_AS, &limit);
        Buffer *got = nullptr;
        ::_exit(int(k5osReadMessage(s.fd[0], &got)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 235);
#endif
}

} // namespace
