// The kpasswd protocol as other password servers speak it: the sender forms
// of the reply's KRB-PRIV (absent, empty, directional, the server's own, and
// another host's, which is refused), the sub-key in the request, result
// codes in their own words, a domain controller's policy block, KRB-ERRORs
// that carry a kpasswd result, and one deadline over the whole exchange.
#include "lab.h"
#include "peers/appserver/peer_process.h"

#include "krb5/admin/password_change.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace kavtec::test;

namespace {

std::vector<std::string> g_texts;
int32_t recordBox(void *, uint32_t, const char *text, const char *, uint32_t)
{
    g_texts.push_back(text ? text : "");
    return K5UI_IDOK;
}

void configure(const std::string &server, int kdcTimeout = 5)
{
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    ConfigSeed seed;
    seed.defaultRealm = "TEST.REALM";
    seed.kdcTimeout = kdcTimeout;
    seed.realms = {{"TEST.REALM", {realm.kdcAddress()}, server, "kpasswd"}};
    Lab::get().configure(seed);
    K5UiProvider ui{};
    ui.messageBox = recordBox;
    k5osSetUiProvider(&ui);
    g_texts.clear();
}

// The kpasswd service key, kadmin/changepw, in a keytab for the peer.
std::string kpasswdKeytab()
{
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    const std::string keytab = "FILE:" + realm.dir() + "/kpasswd.keytab";
    static bool exported = false;
    if (!exported) {
        EXPECT_EQ(runProgram({"kadmin.heimdal", "--config-file=" + realm.krb5Conf(), "-l", "ext_keytab", "-k", keytab,
                              "kadmin/changepw"}),
                  0);
        exported = true;
    }
    ::setenv("KRB5_CONFIG", realm.krb5Conf().c_str(), 1); // for the peer
    return keytab;
}

int32_t change(const std::string &newPassword)
{
    Context c("alice", "TEST.REALM", "forms.cch");
    const std::string old = KdcRealm::password();
    return k5amChangePassword(c.ctx, 0, int32_t(old.size()), old.c_str(), int32_t(newPassword.size()),
                              newPassword.c_str());
}

std::string peer() { return binaryDir() + "/tests/peers/kpasswd/kv_kpasswd_peer"; }

TEST(KpasswdForms, EverySenderFormButAnotherHostIsTaken)
{
    const std::string keytab = kpasswdKeytab();
    const struct {
        const char *form;
        int32_t code;
        const char *prefix; // of the server's entry: a KDC entry's transport is no part of its name
    } cases[] = {{"absent", 0, ""},
                 {"empty", 0, ""},
                 {"directional", 0, ""},
                 {"server", 0, "udp/"},
                 {"other", 140, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.form);
        PeerProcess server({peer(), "--keytab", keytab, "--sender", c.form});
        ASSERT_GT(server.port(), 0);
        configure(c.prefix + std::string("127.0.0.1:") + std::to_string(server.port()));
        EXPECT_EQ(change("Form-" + std::string(c.form)), c.code);
        auto seen = server.report();
        EXPECT_EQ(seen["subkey"], "yes"); // the request's authenticator carries a sub-key
        EXPECT_EQ(seen["password"], "Form-" + std::string(c.form));
        EXPECT_TRUE(g_texts.empty());
    }
}

// A domain controller's policy block: two zero bytes, minimum length,
// history, properties, maximum age and minimum age (big-endian).
std::string policyBlock(uint32_t minLength, uint32_t history, uint32_t properties, uint64_t minAge)
{
    std::string b(2, '\0');
    auto put32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(char(v >> s));
    };
    put32(minLength);
    put32(history);
    put32(properties);
    put32(0);
    put32(0); // maximum age: not shown
    put32(uint32_t(minAge >> 32));
    put32(uint32_t(minAge));
    return b;
}

TEST(KpasswdForms, ARefusalIsShownWithItsOwnMeaningAndTheServersText)
{
    const uint64_t day = 864000000000ull; // in 100-nanosecond units
    const struct {
        int result;
        std::string text;
        std::string shown; // part of the message box's text
    } cases[] = {
        {1, "bad length", "the request was malformed: bad length"},
        {2, "gensec_session_info failed", "the password server failed (hard error): gensec_session_info failed"},
        {3, "", "the password server could not authenticate the request"},
        {4, "Password too short", "the new password was refused (soft error): Password too short"},
        {5, "", "access denied"},
        {7, "", "wants a ticket from an initial exchange"},
        {4, policyBlock(7, 24, 1, day),
         "the domain's password policy: it must contain characters of three of these kinds: capitals, small "
         "letters, digits, symbols, and no part of the user's name; it must be at least 7 characters long; it "
         "must differ from the last 24 passwords; it can be changed only once in 1 day"},
        {4, policyBlock(12, 0, 0, 0), "policy: it must be at least 12 characters long"},
        // Line breaks stay line breaks; other controls are escaped.
        {4, "Too short.\r\nUse 8 or more.\x1b[2J", "(soft error): Too short.\n Use 8 or more.\\x1b[2J"},
    };
    const std::string keytab = kpasswdKeytab();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        std::string hex;
        for (unsigned char ch : c.text) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", ch);
            hex += two;
        }
        PeerProcess server({peer(), "--keytab", keytab, "--sender", "absent", "--result", std::to_string(c.result),
                            "--hex", hex});
        ASSERT_GT(server.port(), 0);
        configure("127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(change("Refused-1"), 223);
        server.report();
        ASSERT_EQ(g_texts.size(), 1u);
        EXPECT_NE(g_texts[0].find(c.shown), std::string::npos) << g_texts[0];
        EXPECT_EQ(g_texts[0].find("KDC:"), std::string::npos) << g_texts[0];
    }
}

// A UDP server answering every request with one fixed datagram.
struct FixedAnswer {
    int fd = -1;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit FixedAnswer(std::vector<uint8_t> answer)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
        port = ntohs(a.sin_port);
        thread = std::thread([this, answer] {
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                uint8_t request[4096];
                sockaddr_in from{};
                socklen_t fn = sizeof from;
                if (::recvfrom(fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&from), &fn) > 0)
                    ::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), fn);
            }
        });
    }
    ~FixedAnswer()
    {
        stop = true;
        thread.join();
        ::close(fd);
    }
};

// A kpasswd reply frame holding a KRB-ERROR (no AP-REP).
std::vector<uint8_t> errorFrame(int32_t code, const std::string &eData, const std::string &text = "")
{
    KrbError e{};
    e.error = code;
    e.stime = k5osGetLocalTime(nullptr);
    EXPECT_EQ(k5BuildPrincipal(&e.server, 10, "TEST.REALM", "kadmin", "changepw", nullptr), 0);
    e.e_data = Buffer{int32_t(eData.size()), reinterpret_cast<uint8_t *>(const_cast<char *>(eData.data()))};
    e.text = Buffer{int32_t(text.size()), reinterpret_cast<uint8_t *>(const_cast<char *>(text.data()))};
    Buffer error{};
    EXPECT_EQ(k5MkError(&e, &error), 0);
    k5FreePrincipal(e.server);
    std::vector<uint8_t> frame(6 + size_t(error.length));
    frame[0] = uint8_t(frame.size() >> 8);
    frame[1] = uint8_t(frame.size());
    frame[3] = 1;
    std::copy(error.data, error.data + error.length, frame.begin() + 6);
    k5Free(error.data);
    return frame;
}

TEST(KpasswdForms, AKrbErrorCarryingAKpasswdResultIsThatResult)
{
    const std::string hardError = std::string("\x00\x02", 2) + "gensec_session_info failed - NT_STATUS_NO_USER_SESSION_KEY";
    FixedAnswer server(errorFrame(2, hardError));
    configure("127.0.0.1:" + std::to_string(server.port));
    EXPECT_EQ(change("Whatever-1"), 223);
    ASSERT_EQ(g_texts.size(), 1u);
    EXPECT_NE(g_texts[0].find("the password server failed (hard error): gensec_session_info failed - "
                              "NT_STATUS_NO_USER_SESSION_KEY"),
              std::string::npos)
        << g_texts[0];
    EXPECT_EQ(g_texts[0].find("Server's entry in DB expired"), std::string::npos);
}

// An unauthenticated error 52 moves the change to TCP; a server that then
// drips its TCP answer holds the change no longer than KDCTimeOut.
TEST(KpasswdForms, TheMoveToTcpStaysWithinOneDeadline)
{
    FixedAnswer udp(errorFrame(52, ""));
    // The same port number over TCP: a claim of 1 MiB, then a byte at a time.
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(udp.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(tcp, 2), 0);
    std::atomic<bool> stop = false;
    std::thread drip([&] {
        pollfd p{tcp, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return;
        const int c = ::accept(tcp, nullptr, nullptr);
        const uint8_t claim[4] = {0, 0x10, 0, 0};
        ::send(c, claim, 4, MSG_NOSIGNAL);
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            ::send(c, "x", 1, MSG_NOSIGNAL);
        }
        ::close(c);
    });
    configure("127.0.0.1:" + std::to_string(udp.port), 3);
    Context c("alice", "TEST.REALM", "drip.cch");
    const std::string old = KdcRealm::password();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(k5amChangePassword(c.ctx, 0, int32_t(old.size()), old.c_str(), 9, "Dripped-1"), 10060);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(3000 + 1500)); // the ticket, then at most KDCTimeOut
    stop = true;
    drip.join();
    ::close(tcp);
}

} // namespace
