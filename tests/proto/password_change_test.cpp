// The password change end to end: the "V5CPWS01" exchange against a password
// server built on the peer's library (kv_sendauth_peer --changepw), which
// really changes the password in the test realm's database, and the kpasswd
// protocol against the realm's own kpasswdd. Afterwards only the new
// password gets a ticket.
#include "lab.h"
#include "peers/appserver/peer_process.h"
#include "peers/kdc/kpasswdd.h"
#include "terminal_session.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace kavtec::test;

namespace {

// Copies the file through its stream buffer in one step. A file that cannot be opened gives an
// empty string, so a caller that searches the result sees missing text, not a read error.
std::string fileText(const std::string &path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Every message box the library shows.
struct Box {
    std::string text, caption;
    uint32_t style;
};
// Filled by recordBox and emptied by configure(), so a test counts the boxes shown since its last
// configure() unless it clears the list itself.
std::vector<Box> g_boxes;
// Null pointers become empty strings, because building a std::string from null is undefined.
// Returning OK at once stands in for the user's click, so a box never blocks a test.
int32_t recordBox(void *, uint32_t, const char *text, const char *caption, uint32_t style)
{
    g_boxes.push_back({text ? text : "", caption ? caption : "", style});
    return K5UI_IDOK;
}

// The realm with its password server at adminServer, spoken to with protocol.
KdcRealm &configure(const std::string &adminServer, const std::string &protocol, int kdcTimeout = 5)
{
    // realm() creates the realm and starts its KDC on first use; that has to come before the seed,
    // which needs the KDC's address.
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    ConfigSeed seed;
    seed.defaultRealm = "TEST.REALM";
    seed.kdcTimeout = kdcTimeout;
    // An empty protocol leads to the V5CPWS01 exchange too: the first test passes "" and its peer
    // still sees CHANGEPW.
    seed.realms = {{"TEST.REALM", {realm.kdcAddress()}, adminServer, protocol}};
    Lab::get().configure(seed);
    ::setenv("KRB5_CONFIG", realm.krb5Conf().c_str(), 1);
    // Zeroed first, so messageBox is the one callback provided and the others stay null.
    K5UiProvider ui{};
    ui.messageBox = recordBox;
    k5osSetUiProvider(&ui);
    // Emptied last, so a box shown while the configuration loads does not count against the test.
    g_boxes.clear();
    return realm;
}

// The service key of the "V5CPWS01" server, changepw/REALM, in a keytab.
std::string changepwKeytab(KdcRealm &realm)
{
    ::setenv("KRB5_CONFIG", realm.krb5Conf().c_str(), 1); // for the peer started next
    const std::string conf = "--config-file=" + realm.krb5Conf();
    const std::string keytab = "FILE:" + realm.dir() + "/changepw.keytab";
    // The -l option makes kadmin work on the realm's database directly, without an admin daemon,
    // and --use-defaults keeps it from prompting. The principal has to exist before ext_keytab can
    // export its key.
    EXPECT_EQ(runProgram({"kadmin.heimdal", conf, "-l", "add", "--random-key", "--use-defaults", "changepw/TEST.REALM"}), 0);
    EXPECT_EQ(runProgram({"kadmin.heimdal", conf, "-l", "ext_keytab", "-k", keytab, "changepw/TEST.REALM"}), 0);
    return keytab;
}

std::string peerProgram() { return binaryDir() + "/tests/peers/appserver/kv_sendauth_peer"; }

// Hands both passwords over with explicit lengths and returns the library's status: 0 for a
// change, otherwise the code the tests compare.
int32_t change(Ctx *ctx, const std::string &oldPassword, const std::string &newPassword)
{
    return k5amChangePassword(ctx, 0, int32_t(oldPassword.size()), oldPassword.c_str(), int32_t(newPassword.size()),
                              newPassword.c_str());
}

// Tells which password the KDC accepts for alice now. It works in a cache of its own, so the cache
// of the context under test stays as the change left it. A failure to set up the context is
// returned as well, so a nonzero result alone does not prove a wrong password.
int32_t kinitAs(const std::string &password)
{
    Context c("alice", "TEST.REALM", "after.cch");
    return c.status != 0 ? c.status : kinit(c.ctx, password);
}

// A TCP listener that only counts whether anyone connected.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener()
    {
        // Non-blocking, so that accept() in connected() returns at once with -1 when nobody has
        // come.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still zero, so bind lets the kernel pick a free port; getsockname then
        // writes the chosen one back into a.
        socklen_t n = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd, 4);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    // The kernel queues connections from listen() on, so this also finds a client that connected
    // before the call. A call takes one connection off the queue, which lets a test ask again
    // after its next step.
    bool connected() const
    {
        int c = ::accept(fd, nullptr, nullptr);
        if (c >= 0)
            ::close(c);
        return c >= 0;
    }
};

} // namespace

TEST(ChangePassword, TheV5cpwsExchangeChangesThePasswordInTheRealm)
{
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    // Has to come before the peer starts: it writes the keytab the peer is given and sets the
    // KRB5_CONFIG the peer inherits.
    const std::string keytab = changepwKeytab(realm);
    PeerProcess peer({peerProgram(), "--keytab", keytab, "--changepw", realm.krb5Conf()});
    // The port is known once the peer exists, so the configuration is written after it.
    configure("127.0.0.1:" + std::to_string(peer.port()), "");
    Context c("alice", "TEST.REALM", "changepw.cch");
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(change(c.ctx, KdcRealm::password(), "n3w-Secret"), 0);
    auto seen = peer.report();
    EXPECT_EQ(seen.count("error"), 0u) << seen["error"];
    EXPECT_EQ(seen["client"], "alice@TEST.REALM");
    EXPECT_EQ(seen["mutual"], "1");
    EXPECT_EQ(seen["command"], "CHANGEPW");
    EXPECT_EQ(seen["second-matches"], "1");
    EXPECT_EQ(seen["changed"], "1");
    EXPECT_TRUE(g_boxes.empty());
    // Asking the KDC with both passwords proves that the database changed; the peer's own report
    // of "changed" would not be enough.
    EXPECT_EQ(kinitAs("n3w-Secret"), 0);
    EXPECT_NE(kinitAs(KdcRealm::password()), 0);
    // The caller's context and cache are untouched; the temporary cache is gone.
    EXPECT_EQ(c.ctx->auth_ctx, nullptr);
    EXPECT_TRUE(listCache(c.ctx).empty());
}

TEST(ChangePassword, ARefusalGives223AndShowsTheServersText)
{
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    PeerProcess peer({peerProgram(), "--keytab", changepwKeytab(realm), "--changepw", realm.krb5Conf(), "--refuse",
                      "too short"});
    configure("127.0.0.1:" + std::to_string(peer.port()), "V5CPWS01");
    Context c("alice", "TEST.REALM", "refused.cch");
    EXPECT_EQ(change(c.ctx, KdcRealm::password(), "x"), 223);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "The password server returned this message: \n too short");
    EXPECT_EQ(g_boxes[0].caption, "Lumetra Kavtec");
    // The mask 0xF0 keeps the icon bits of a message box style, so the test does not depend on the
    // buttons or other flags.
    EXPECT_EQ(g_boxes[0].style & 0xF0u, K5UI_MB_ICONWARNING);
    // The peer's own record shows that it took the refusal path, so the 223 does not come from
    // some other failure.
    EXPECT_EQ(peer.report()["refused"], "too short");
    EXPECT_EQ(kinitAs(KdcRealm::password()), 0); // nothing changed
}

TEST(ChangePassword, AWrongOldPasswordEndsAtTheKdcAndNoServerIsContacted)
{
    // The service principal must exist, or the KDC could fail the request for a reason other than
    // the password. No peer runs here, so the returned keytab name is not needed.
    changepwKeytab(Lab::get().realm("TEST.REALM"));
    Listener listener;
    configure("127.0.0.1:" + std::to_string(listener.port), "");
    Context c("alice", "TEST.REALM", "wrong.cch");
    EXPECT_EQ(change(c.ctx, "not-the-password", "n3w-Secret"), 111); // the KDC's reply does not open
    EXPECT_FALSE(listener.connected());
    // carol has to preauthenticate, so the KDC itself notices the wrong password and answers 24.
    // For alice it sends a reply, and the failure appears when the client cannot decrypt it: 111.
    Context carol("carol", "TEST.REALM", "wrong-carol.cch");
    EXPECT_EQ(change(carol.ctx, "not-the-password", "n3w-Secret"), 24); // KDC: preauthentication failed
    EXPECT_FALSE(listener.connected());
    // A null password is refused with 105 even though its length says 3; the same goes for the new
    // password below.
    EXPECT_EQ(k5amChangePassword(c.ctx, 0, 3, nullptr, 1, "x"), 105);
    EXPECT_EQ(k5amChangePassword(c.ctx, 0, 3, "old", 3, nullptr), 105);
    EXPECT_TRUE(g_boxes.empty());
}

TEST(ChangePassword, NoResolvableAdministrationServerGives209AfterTheTicket)
{
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    changepwKeytab(realm);
    // The two protocols use tickets for different services, changepw/TEST.REALM and
    // kadmin/changepw, so the log must show one of each.
    for (const char *protocol : {"V5CPWS01", "kpasswd"}) {
        SCOPED_TRACE(protocol);
        // The top-level domain .invalid is reserved and never resolves, so the lookup fails on any
        // network.
        configure("no-such-host.invalid", protocol);
        Context c("alice", "TEST.REALM", "nohost.cch");
        EXPECT_EQ(change(c.ctx, KdcRealm::password(), "n3w-Secret"), 209);
    }
    // Both tickets for the password services were issued first.
    const std::string all = fileText(realm.dir() + "/kdc.log");
    EXPECT_NE(all.find("changepw/TEST.REALM@TEST.REALM"), std::string::npos);
    EXPECT_NE(all.find("kadmin/changepw@TEST.REALM"), std::string::npos);
}

TEST(ChangePassword, BrokenServerAnswersGiveAClearCodeAndChangeNothingHere)
{
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    const std::string keytab = changepwKeytab(realm);
    // Lives through the whole loop, so a peer that stops sending costs about 100 ms instead of the
    // normal stall bound.
    ShortStall stall;
    const struct {
        const char *fault;
        int32_t code;
    } cases[] = {{"truncated", 131}, {"garbage", 129}, {"overlong", 235}, {"silent", 131}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.fault);
        // The fault is a start argument, so each case gets a new peer, and with it a new port and
        // configuration.
        PeerProcess peer({peerProgram(), "--keytab", keytab, "--changepw", realm.krb5Conf(), "--fault", k.fault});
        configure("127.0.0.1:" + std::to_string(peer.port()), "V5CPWS01");
        Context c("alice", "TEST.REALM", "broken.cch");
        // Each pass uses the original password again. Had an earlier pass changed it, this one
        // would end at the KDC with 111 instead of the expected code.
        EXPECT_EQ(change(c.ctx, KdcRealm::password(), "n3w-Secret"), k.code);
        EXPECT_TRUE(g_boxes.empty());
    }
}

TEST(Kpasswd, KvkChangesThePasswordAtTheRealmsKpasswdServer)
{
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    Kpasswdd server(realm);
    ASSERT_GT(server.pid, 0);
    configure(server.address(), "kpasswd");
    TempDir dir("kv-kpasswd");
    // For kpasswd the file holds the old password on the first line and the new one on the second,
    // with no confirmation line.
    std::ofstream(dir / "change") << KdcRealm::password() << "\nAn0ther-l0ng-Passw0rd\n";
    std::string out;
    const std::string kvk = binaryDir() + "/tools/kvk/kvk";
    // Runs the real program through bash so that 2>&1 puts its error output into out as well, for
    // the failure message.
    ASSERT_EQ(runProgram({"bash", "-c", kvk + " kpasswd alice --password-file " + (dir / "change") + " 2>&1"}, &out), 0)
        << out;
    std::ofstream(dir / "new") << "An0ther-l0ng-Passw0rd\n";
    std::ofstream(dir / "old") << KdcRealm::password() << "\n";
    EXPECT_EQ(runProgram({"bash", "-c", kvk + " kinit --password-file " + (dir / "new") + " 2>&1"}, &out), 0) << out;
    EXPECT_NE(runProgram({"bash", "-c", kvk + " kinit --password-file " + (dir / "old") + " 2>&1"}, &out), 0) << out;
    // The code ties the failure to the old password; a nonzero exit alone could also come from an
    // unreadable file or a missing KDC.
    EXPECT_NE(out.find("(111)"), std::string::npos) << out;
}

TEST(Kpasswd, RefusalsAndAWrongOldPassword)
{
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    Kpasswdd server(realm);
    ASSERT_GT(server.pid, 0);
    configure(server.address(), "kpasswd");
    Context c("alice", "TEST.REALM", "kpasswd.cch");
    // The server's password-quality check refuses a short password.
    EXPECT_EQ(change(c.ctx, KdcRealm::password(), "ab"), 223);
    ASSERT_EQ(g_boxes.size(), 1u);
    // The library's fixed prefix is checked in full, but of the server's own wording just one
    // word, since that text belongs to kpasswdd.
    EXPECT_NE(g_boxes[0].text.find("The password server returned this message: \n "), std::string::npos);
    EXPECT_NE(g_boxes[0].text.find("short"), std::string::npos) << g_boxes[0].text;
    // configure() does not run again before carol's attempt, so the box of the refusal above has
    // to be removed by hand.
    g_boxes.clear();
    Context carol("carol", "TEST.REALM", "kpasswd-carol.cch");
    EXPECT_EQ(change(carol.ctx, "not-the-password", "Yet-An0ther-l0ng-one"), 24);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(kinitAs(KdcRealm::password()), 0);
}

TEST(Kpasswd, BrokenDatagramsGiveAClearCode)
{
    // A fake kpasswd server on loopback answering each request with bytes of
    // its choice (or not at all).
    const struct {
        const char *name;
        // An answer starts with a six-octet header: total length, version and AP-REP length, two
        // octets each, high octet first. In the third case the total of 8 is right, but the AP-REP
        // length 0x0040 claims 64 octets where 2 follow. An empty vector means that no answer is
        // sent.
        std::vector<uint8_t> answer;
        int32_t code;
    } cases[] = {
        {"too short for a header", {0x00, 0x04, 0x00, 0x01}, 222},
        {"length field beyond the datagram", {0x01, 0x00, 0x00, 0x01, 0x00, 0x00}, 222},
        {"AP-REP length beyond the datagram", {0x00, 0x08, 0x00, 0x01, 0x00, 0x40, 0x6F, 0x00}, 222},
        {"garbage where the KRB-ERROR goes", {0x00, 0x0A, 0x00, 0x01, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78}, 222},
        {"garbage AP-REP", {0x00, 0x0A, 0x00, 0x01, 0x00, 0x02, 0x6F, 0x00, 0x75, 0x00}, 200},
        {"silence", {}, 10060},
    };
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Three seconds instead of the default five, so that the silent case runs into its timeout
        // and still ends within the five-second limit below.
        configure("127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "kpasswd", 3);
        std::atomic<bool> stop = false;
        std::thread answerer([&] {
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                // The 50 ms wait bounds how long the thread takes to notice stop; a timeout or an
                // error just goes round again.
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                uint8_t request[4096];
                sockaddr_in from{};
                socklen_t fn = sizeof from;
                // The request is read even when no answer follows; left in the socket, it would
                // make poll return at once on every round.
                if (::recvfrom(fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&from), &fn) > 0 &&
                    !k.answer.empty())
                    ::sendto(fd, k.answer.data(), k.answer.size(), 0, reinterpret_cast<sockaddr *>(&from), fn);
            }
        });
        Context c("alice", "TEST.REALM", "fake.cch");
        const auto start = std::chrono::steady_clock::now();
        // EXPECT, not ASSERT, while the thread runs: an early return would destroy a joinable
        // std::thread, which terminates the program.
        EXPECT_EQ(change(c.ctx, KdcRealm::password(), "n3w-Secret"), k.code);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        stop = true;
        // The thread uses k, stop and fd by reference, so it must end before this pass does.
        answerer.join();
        EXPECT_TRUE(g_boxes.empty());
    }
    ::close(fd);
}

TEST(Kpasswd, AnAnswerTooBigForUdpMovesTheChangeToTcp)
{
    // In front of the (UDP-only) kpasswdd: a UDP port that answers every
    // request with KRB-ERROR 52 (answer too big), and a TCP listener on the
    // same port number that relays each framed request to kpasswdd.
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    Kpasswdd server(realm);
    ASSERT_GT(server.pid, 0);
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0), tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ::getsockname(udp, reinterpret_cast<sockaddr *>(&a), &n);
    // The configuration names a single port for both transports. UDP took a free one, getsockname
    // stored it in a, and TCP now binds the same number, which works because the two protocols
    // have separate port spaces.
    ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(tcp, 2), 0);

    KrbError tooBig{};
    tooBig.error = 52;
    tooBig.stime = k5osGetLocalTime(nullptr);
    // 10 is the length of "TEST.REALM"; the name components after it end with the null pointer.
    ASSERT_EQ(k5BuildPrincipal(&tooBig.server, 10, "TEST.REALM", "kadmin", "changepw", nullptr), 0);
    Buffer error{};
    ASSERT_EQ(k5MkError(&tooBig, &error), 0);
    k5FreePrincipal(tooBig.server);
    // Six header octets, then the encoded error. For an error of 100 octets the total is 106, so
    // the first two octets become 0x00 and 0x6A. Octets that are not set stay zero, among them the
    // AP-REP length.
    std::vector<uint8_t> answer(6 + size_t(error.length));
    answer[0] = uint8_t(answer.size() >> 8);
    answer[1] = uint8_t(answer.size());
    answer[3] = 1; // version 1, no AP-REP: the KRB-ERROR follows
    std::memcpy(answer.data() + 6, error.data, size_t(error.length));
    k5Free(error.data);

    // Atomic because the front thread writes the counters while the test thread owns them and sets
    // stop.
    std::atomic<int> datagrams = 0, relayed = 0;
    std::atomic<bool> stop = false;
    std::thread front([&] {
        while (!stop) {
            pollfd p[2] = {{udp, POLLIN, 0}, {tcp, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                uint8_t request[4096];
                sockaddr_in from{};
                socklen_t fn = sizeof from;
                if (::recvfrom(udp, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&from), &fn) > 0) {
                    ++datagrams;
                    ::sendto(udp, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), fn);
                }
            }
            if (p[1].revents & POLLIN) {
                const int c = ::accept(tcp, nullptr, nullptr);
                uint8_t prefix[4];
                std::vector<uint8_t> message;
                if (c >= 0 && ::recv(c, prefix, 4, MSG_WAITALL) == 4) {
                    // Over TCP a message follows its length in four octets, high octet first: 00
                    // 00 02 10 announces 528 octets. MSG_WAITALL makes recv wait for the full
                    // count, since TCP may deliver it in pieces.
                    message.resize(size_t(prefix[0]) << 24 | size_t(prefix[1]) << 16 | size_t(prefix[2]) << 8 | prefix[3]);
                    if (::recv(c, message.data(), message.size(), MSG_WAITALL) == ssize_t(message.size())) {
                        const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
                        // Copies the loopback address from a and replaces the port with that of
                        // the real kpasswdd.
                        sockaddr_in to = a;
                        to.sin_port = htons(uint16_t(server.port));
                        ::sendto(out, message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
                        pollfd q{out, POLLIN, 0};
                        uint8_t reply[4096];
                        // Waits at most three seconds for kpasswdd. Without a reply got is -1, and
                        // the client's connection is closed unanswered.
                        const ssize_t got = ::poll(&q, 1, 3000) > 0 ? ::recv(out, reply, sizeof reply, 0) : -1;
                        if (got > 0) {
                            // The reply buffer holds 4096 octets, so two octets are enough for the
                            // length: 300 goes out as 0, 0, 1, 44.
                            const uint8_t length[4] = {0, 0, uint8_t(got >> 8), uint8_t(got)};
                            ::send(c, length, 4, 0);
                            ::send(c, reply, size_t(got), 0);
                            ++relayed;
                        }
                        ::close(out);
                    }
                }
                if (c >= 0)
                    ::close(c);
            }
        }
    });
    configure("127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "kpasswd");
    Context c("alice", "TEST.REALM", "tcp.cch");
    // The lambda runs when the check fails and adds the last 1500 characters of the KDC's log to
    // the message.
    EXPECT_EQ(change(c.ctx, KdcRealm::password(), "Over-TCP-l0ng-passw0rd"), 0) << [&] {
        const std::string all = fileText(realm.dir() + "/kdc.log");
        return all.substr(all.size() > 1500 ? all.size() - 1500 : 0);
    }();
    stop = true;
    // Joined before the sockets close and the counters are compared, as the thread uses both.
    front.join();
    ::close(udp);
    ::close(tcp);
    // Exactly one of each: after error 52 the client neither repeats the datagram nor needs a
    // second TCP attempt.
    EXPECT_EQ(datagrams, 1);
    EXPECT_EQ(relayed, 1);
    EXPECT_EQ(kinitAs("Over-TCP-l0ng-passw0rd"), 0);
}

// kvk kpasswd at a terminal: the old password, the new one and its
// confirmation, each with echo off; a confirmation that differs changes
// nothing.
TEST(Kpasswd, KvkAsksForOldNewAndConfirmationAtTheTerminal)
{
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    Kpasswdd server(realm);
    ASSERT_GT(server.pid, 0);
    configure(server.address(), "kpasswd");
    // Plays one session, answering the prompts in order, and returns the exit code with the
    // terminal's output in shown. There are three prompts, so answers must not hold more than
    // three entries.
    auto run = [&](const std::vector<std::string> &answers, std::string &shown) {
        TerminalSession kvk(binaryDir() + "/tools/kvk/kvk", {"kvk", "kpasswd"});
        const char *prompts[] = {"Old password for alice@TEST.REALM: ", "New password: ", "New password (again): "};
        for (size_t i = 0; i < answers.size(); ++i) {
            kvk.readUntil(prompts[i]);
            // The prompt comes first, then echo goes off (and what was typed
            // before is flushed): wait for it.
            EXPECT_TRUE(kvk.echoBecomes(false)) << prompts[i];
            EXPECT_TRUE(kvk.type(answers[i] + "\n"));
        }
        // Reads on until the program's output ends, so that shown holds the final message before
        // the exit code is asked for.
        kvk.readAll();
        shown = kvk.shown();
        return kvk.exitCode();
    };
    std::string shown;
    // The confirmation differs from the new password just in the case of its last letter, so a
    // comparison that ignores case would fail here.
    EXPECT_EQ(run({KdcRealm::password(), "Typed-l0ng-passw0rd", "Typed-l0ng-passw0rD"}, shown), 1);
    EXPECT_NE(shown.find("do not match"), std::string::npos) << shown;
    EXPECT_EQ(kinitAs(KdcRealm::password()), 0);
    shown.clear();
    EXPECT_EQ(run({KdcRealm::password(), "Typed-l0ng-passw0rd", "Typed-l0ng-passw0rd"}, shown), 0) << shown;
    EXPECT_NE(shown.find("Password changed for alice@TEST.REALM"), std::string::npos) << shown;
    // "Typed-l0ng" begins both the new password and its confirmation, so one search covers an echo
    // of either.
    EXPECT_EQ(shown.find("Typed-l0ng"), std::string::npos) << "a password was echoed";
    EXPECT_EQ(kinitAs("Typed-l0ng-passw0rd"), 0);
}

// A KDC without weak crypto and with AES keys only: the change goes through
// its kpasswdd with an AES ticket, and afterwards only the new password
// gets an initial ticket.
TEST(Kpasswd, ChangesThePasswordWithAesAtARealmWithoutWeakCrypto)
{
    // The crypto setting takes effect when Lab creates the realm and is ignored for one that
    // exists, hence a realm name of its own.
    KdcRealm &realm = Lab::get().realm("AES.PW.TEST", RealmCrypto::AesOnly);
    Kpasswdd server(realm);
    ASSERT_GT(server.pid, 0);
    // The configure() helper above is tied to TEST.REALM, so the seed for this realm is written
    // out here.
    ConfigSeed seed;
    seed.defaultRealm = realm.realm();
    seed.kdcTimeout = 5;
    seed.realms = {{realm.realm(), {realm.kdcAddress()}, server.address(), "kpasswd"}};
    Lab::get().configure(seed);
    ::setenv("KRB5_CONFIG", realm.krb5Conf().c_str(), 1);
    const std::string newPassword = "Aes-l0ng-Passw0rd";
    {
        Context c("carol", realm.realm().c_str(), "aes-change.cch");
        ASSERT_EQ(c.status, 0);
        ASSERT_EQ(change(c.ctx, KdcRealm::password(), newPassword), 0);
    }
    Context after("carol", realm.realm().c_str(), "aes-after.cch");
    EXPECT_EQ(kinit(after.ctx, KdcRealm::password()), 24); // carol preauthenticates: the KDC refuses
    EXPECT_EQ(kinit(after.ctx, newPassword), 0);
    const auto creds = listCache(after.ctx);
    ASSERT_FALSE(creds.empty());
    // 32 octets is the size of an AES-256 key; a DES key would have 8.
    EXPECT_EQ(creds[0].key.size(), 32u);
    ::unsetenv("KRB5_CONFIG");
}
