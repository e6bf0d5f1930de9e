// Application requests, replies and private messages against a server built
// on the peer's own library (kv_sendauth_peer): sendauth with and without
// mutual authentication, sub-keys, sequence numbers both ways, tampered and
// reordered messages, tickets sealed with AES and with DES, and servers that
// answer with broken messages. Then the local rules of the Part (times,
// flags, checksums) on credentials from the real KDC.
#include "lab.h"
#include "peers/appserver/ap_rep_replayer.h"
#include "peers/appserver/peer_process.h"

#include "krb5/asn1/der.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/ioctl.h>

#include <cstring>

using namespace kavtec::test;

namespace {

std::string peerProgram() { return binaryDir() + "/tests/peers/appserver/kv_sendauth_peer"; }

Buffer bufferOf(const std::string &s) { return Buffer{int32_t(s.size()), (uint8_t *)s.data()}; }
std::string textOf(const Buffer &b) { return std::string(reinterpret_cast<const char *>(b.data), size_t(b.length)); }

// A context with a ticket-granting ticket for alice, asking for sequence
// numbers in its authentication context.
struct Client {
    Context c{"alice", "TEST.REALM", "apreq.cch"};
    Principal *server = nullptr;
    Client(const char *service = "host", const char *host = "localhost")
    {
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
        EXPECT_EQ(k5BuildPrincipal(&server, 10, "TEST.REALM", service, host, nullptr), 0);
    }
    ~Client() { k5FreePrincipal(server); }
    void askForSequenceNumbers()
    {
        ASSERT_EQ(k5AuthCtxInit(c.ctx), 0);
        ASSERT_EQ(k5AuthCtxSetFlags(c.ctx, K5_AUTHCTX_FLAGS_INITIAL | K5_AUTHCTX_DO_SEQUENCE), 0);
    }
};

void setUp()
{
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    Lab::get().configureRealms("TEST.REALM");
    // The peer's library reads the realm's configuration (weak types allowed).
    ::setenv("KRB5_CONFIG", realm.krb5Conf().c_str(), 1);
}

struct Socket {
    int fd;
    explicit Socket(int f) : fd(f) {}
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The keys each side seals with after the AP exchange: the server opens
// ours with our sub-key when we sent one, and seals its own with the sub-key
// of its AP-REP when it sent one.
struct Keys {
    Keyblock *toServer;
    Keyblock *fromServer;
};
Keys keysOf(Ctx *ctx, Creds *creds, ApRepEncPart *rep)
{
    Keyblock *ours = ctx->auth_ctx->local_subkey;
    Keyblock *session = &creds->keyblock;
    Keyblock *theirs = rep && rep->subkey ? rep->subkey : nullptr;
    return {ours ? ours : theirs ? theirs : session, theirs ? theirs : ours ? ours : session};
}

Address loopback()
{
    static uint8_t bytes[4] = {127, 0, 0, 1};
    return Address{2, 4, bytes};
}

int32_t sendPriv(int fd, const std::string &text, Keyblock *key, int32_t seq)
{
    Buffer plain = bufferOf(text), sealed{};
    Address self = loopback();
    int32_t rc = k5MkPriv(K5_PRIV_VERSION, &plain, key->keytype, key, &self, nullptr, seq,
                          K5_PRIV_NO_TIMESTAMP | K5_PRIV_SEQUENCE, nullptr, nullptr, &sealed);
    if (rc == 0)
        rc = k5osWriteMessage(fd, &sealed);
    k5Free(sealed.data);
    return rc;
}

// Reads one KRB-PRIV; *raw keeps the message for further tries.
int32_t readPriv(int fd, Keyblock *key, int32_t seq, std::string *text, Buffer **raw = nullptr)
{
    Buffer *message = nullptr;
    if (int32_t rc = k5osReadMessage(fd, &message); rc != 0)
        return rc;
    Buffer user{};
    int32_t rc = k5RdPriv(K5_PRIV_VERSION, message, key, nullptr, nullptr, seq, K5_PRIV_NO_TIMESTAMP | K5_PRIV_SEQUENCE,
                          nullptr, nullptr, &user);
    if (rc == 0)
        *text = textOf(user);
    k5Free(user.data);
    if (raw)
        *raw = message;
    else
        k5FreeBuffer(message);
    return rc;
}

} // namespace

TEST(SendAuth, MutualAuthenticationThenPrivateMessagesInOrderBothWays)
{
    setUp();
    for (bool subkey : {false, true}) {
        SCOPED_TRACE(subkey ? "with a sub-key" : "with the session key");
        PeerProcess peer({peerProgram(), "--keytab", Lab::get().realm().keytab(), "--privs", "2"});
        ASSERT_GT(peer.port(), 0);
        Client client;
        client.askForSequenceNumbers();
        Socket s(peer.connect());
        int32_t seq = -1;
        ApRepEncPart *rep = nullptr;
        Creds *creds = nullptr;
        const int32_t options = K5_AP_OPTS_MUTUAL_REQUIRED | (subkey ? K5_AP_OPTS_LOCAL_SUBKEY : 0);
        ASSERT_EQ(k5SendAuth(client.c.ctx, &s.fd, "ignored", nullptr, client.server, options, nullptr, nullptr,
                             nullptr, &seq, &rep, &creds),
                  0)
            << peer.report()["error"];
        EXPECT_EQ(seq, 0);
        ASSERT_NE(rep, nullptr);
        ASSERT_NE(creds, nullptr);
        EXPECT_EQ(subkey, client.c.ctx->auth_ctx->local_subkey != nullptr);

        const Keys keys = keysOf(client.c.ctx, creds, rep);
        const int32_t mine = client.c.ctx->auth_ctx->local_seq_number;
        for (int32_t i = 0; i < 2; ++i) {
            const std::string said = "message " + std::to_string(i);
            ASSERT_EQ(sendPriv(s.fd, said, keys.toServer, mine + i), 0);
            std::string answer;
            Buffer *raw = nullptr;
            if (i == 1) {
                // Out of order: the number after the one expected.
                ASSERT_EQ(readPriv(s.fd, keys.fromServer, rep->seq_number + 2, &answer, &raw), 141);
                Buffer user{};
                EXPECT_EQ(k5RdPriv(K5_PRIV_VERSION, raw, keys.fromServer, nullptr, nullptr, rep->seq_number + 1,
                                   K5_PRIV_NO_TIMESTAMP | K5_PRIV_SEQUENCE, nullptr, nullptr, &user),
                          0);
                answer = textOf(user);
                k5Free(user.data);
                user = Buffer{};
                // Tampered: any changed byte of the ciphertext.
                raw->data[raw->length - 3] ^= 0x40;
                EXPECT_EQ(k5RdPriv(K5_PRIV_VERSION, raw, keys.fromServer, nullptr, nullptr, rep->seq_number + 1,
                                   K5_PRIV_NO_TIMESTAMP | K5_PRIV_SEQUENCE, nullptr, nullptr, &user),
                          111);
                EXPECT_EQ(user.data, nullptr);
                k5FreeBuffer(raw);
            } else {
                ASSERT_EQ(readPriv(s.fd, keys.fromServer, rep->seq_number + i, &answer), 0);
            }
            EXPECT_EQ(answer, "echo:" + said);
        }
        ::shutdown(s.fd, SHUT_WR);
        auto seen = peer.report();
        EXPECT_EQ(seen["client"], "alice@TEST.REALM");
        EXPECT_EQ(seen["mutual"], "1");
        EXPECT_EQ(seen["subkey"], subkey ? "1" : "0");
        EXPECT_EQ(seen["client-seq"], std::to_string(uint32_t(mine)));
        EXPECT_EQ(seen["priv"], "message 0|message 1");
        EXPECT_EQ(seen.count("error"), 0u) << seen["error"];
        k5FreeApRepEncPart(rep);
        k5FreeCreds(creds);
    }
}

// A sequence number of 2^31 and above reaches the peer as the same number,
// in the authenticator and in the private messages after it (0xFF8D8A73 is
// one whose shortest signed form drops an octet).
TEST(SendAuth, SequenceNumbersFromTwoToTheThirtyOneReachThePeerUnchanged)
{
    setUp();
    for (uint32_t start : {0x80000000u, 0xFF8D8A73u, 0xFFFFFF00u}) {
        SCOPED_TRACE(start);
        PeerProcess peer({peerProgram(), "--keytab", Lab::get().realm().keytab(), "--privs", "1"});
        ASSERT_GT(peer.port(), 0);
        Client client;
        client.askForSequenceNumbers();
        ASSERT_EQ(k5AuthCtxSetSeqNo(client.c.ctx, 1, static_cast<int32_t>(start), 0, 0), 0);
        Socket s(peer.connect());
        ApRepEncPart *rep = nullptr;
        Creds *creds = nullptr;
        ASSERT_EQ(k5SendAuth(client.c.ctx, &s.fd, "ignored", nullptr, client.server, K5_AP_OPTS_MUTUAL_REQUIRED,
                             nullptr, nullptr, nullptr, nullptr, &rep, &creds),
                  0)
            << peer.report()["error"];
        ASSERT_NE(rep, nullptr);
        const Keys keys = keysOf(client.c.ctx, creds, rep);
        ASSERT_EQ(sendPriv(s.fd, "after the top bit", keys.toServer, static_cast<int32_t>(start)), 0);
        std::string answer;
        ASSERT_EQ(readPriv(s.fd, keys.fromServer, rep->seq_number, &answer), 0);
        EXPECT_EQ(answer, "echo:after the top bit");
        ::shutdown(s.fd, SHUT_WR);
        auto seen = peer.report();
        EXPECT_EQ(seen["client-seq"], std::to_string(start));
        EXPECT_EQ(seen.count("error"), 0u) << seen["error"];
        k5FreeApRepEncPart(rep);
        k5FreeCreds(creds);
    }
}

TEST(SendAuth, WithoutMutualAuthenticationOneMessageIsWrittenAndNoneRead)
{
    setUp();
    PeerProcess peer({peerProgram(), "--keytab", Lab::get().realm().keytab(), "--canary"});
    Client client;
    Socket s(peer.connect());
    ApRepEncPart *rep = reinterpret_cast<ApRepEncPart *>(1);
    ASSERT_EQ(k5SendAuth(client.c.ctx, &s.fd, nullptr, nullptr, client.server, 0, nullptr, nullptr, nullptr, nullptr,
                         &rep, nullptr),
              0);
    EXPECT_EQ(rep, nullptr);
    // The peer's 4 bytes after the AP-REQ are still there to read.
    char canary[5] = {};
    int32_t count = 0;
    ASSERT_EQ(k5osNetRead(s.fd, 4, canary, &count), 0);
    EXPECT_EQ(std::string(canary, size_t(count)), "CNRY");
    ::shutdown(s.fd, SHUT_WR);
    auto seen = peer.report();
    EXPECT_EQ(seen["mutual"], "0");
    EXPECT_EQ(seen["extra-bytes"], "0"); // exactly one message was written
    EXPECT_EQ(seen["client"], "alice@TEST.REALM");
}

TEST(SendAuth, TicketsSealedWithAesAndWithDesBothAuthenticate)
{
    setUp();
    KdcRealm &realm = Lab::get().realm();
    // A service with DES keys only, beside host/localhost (whose ticket the
    // KDC seals with its aes256 key whatever the session key is).
    const std::string conf = "--config-file=" + realm.krb5Conf();
    const std::string keytab = "FILE:" + realm.dir() + "/des.keytab";
    ASSERT_EQ(runProgram({"kadmin.heimdal", conf, "-l", "add", "--random-key", "--use-defaults", "rcmd/localhost"}), 0);
    ASSERT_EQ(runProgram({"kadmin.heimdal", conf, "-l", "del_enctype", "rcmd/localhost", "aes256-cts-hmac-sha1-96"}), 0);
    ASSERT_EQ(runProgram({"kadmin.heimdal", conf, "-l", "ext_keytab", "-k", keytab, "rcmd/localhost"}), 0);

    const struct {
        const char *what;
        const char *service;
        std::string keytab;
        std::vector<uint8_t> sessionTypes; // TGSEncTypes; empty: the built-in list
        int32_t ticketEtype;
        bool desSession;
    } cases[] = {
        // The authenticator is sealed with the DES session key, not with the
        // ticket's aes256 type.
        {"aes256 ticket, DES session key", "host", realm.keytab(), {3, 1}, 18, true},
        {"DES ticket, DES session key", "rcmd", keytab, {3, 1}, 3, true},
        {"aes256 ticket, built-in session types", "host", realm.keytab(), {}, 18, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        ConfigSeed seed;
        seed.defaultRealm = "TEST.REALM";
        seed.kdcTimeout = 5;
        seed.realms = {{"TEST.REALM", {realm.kdcAddress()}}};
        seed.tgsEncTypes = k.sessionTypes;
        Lab::get().configure(seed);
        PeerProcess peer({peerProgram(), "--keytab", k.keytab});
        Client client(k.service);
        Socket s(peer.connect());
        ApRepEncPart *rep = nullptr;
        Creds *creds = nullptr;
        ASSERT_EQ(k5SendAuth(client.c.ctx, &s.fd, nullptr, nullptr, client.server, K5_AP_OPTS_MUTUAL_REQUIRED,
                             nullptr, nullptr, nullptr, nullptr, &rep, &creds),
                  0)
            << peer.report()["error"];
        Ticket *ticket = nullptr;
        ASSERT_EQ(kavtec::krb5::der::decodeTicket(kavtec::krb5::der::bytesOf(creds->ticket), &ticket), 0);
        EXPECT_EQ(ticket->enc_part.etype, k.ticketEtype);
        if (k.desSession) {
            EXPECT_EQ(kvEtypeKeyType(creds->keyblock.keytype), 1) << creds->keyblock.keytype;
        }
        k5FreeTicket(ticket);
        ::shutdown(s.fd, SHUT_WR);
        auto seen = peer.report();
        EXPECT_EQ(seen["client"], "alice@TEST.REALM");
        EXPECT_EQ(seen["session-keytype"], std::to_string(creds->keyblock.keytype));
        k5FreeApRepEncPart(rep);
        k5FreeCreds(creds);
    }
}

TEST(SendAuth, BrokenAnswersGiveAClearCode)
{
    setUp();
    ShortStall stall;
    const struct {
        const char *fault;
        int32_t code;
    } cases[] = {{"truncated", 131}, {"garbage", 129}, {"overlong", 235}, {"silent", 131}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.fault);
        PeerProcess peer({peerProgram(), "--keytab", Lab::get().realm().keytab(), "--fault", k.fault});
        Client client;
        Socket s(peer.connect());
        ApRepEncPart *rep = nullptr;
        Creds *creds = nullptr;
        EXPECT_EQ(k5SendAuth(client.c.ctx, &s.fd, nullptr, nullptr, client.server, K5_AP_OPTS_MUTUAL_REQUIRED, nullptr,
                             nullptr, nullptr, nullptr, &rep, &creds),
                  k.code);
        EXPECT_EQ(rep, nullptr);
        EXPECT_EQ(creds, nullptr);
    }
}

// A server that says nothing is given the whole stall bound (2 seconds),
// and no more than that by much.
TEST(SendAuth, ASilentServerIsLeftAfterTheStallLimit)
{
    setUp();
    PeerProcess peer({peerProgram(), "--keytab", Lab::get().realm().keytab(), "--fault", "silent"});
    Client client;
    Socket s(peer.connect());
    ApRepEncPart *rep = nullptr;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(k5SendAuth(client.c.ctx, &s.fd, nullptr, nullptr, client.server, K5_AP_OPTS_MUTUAL_REQUIRED, nullptr,
                         nullptr, nullptr, nullptr, &rep, nullptr),
              131);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1950));
    EXPECT_LT(waited, std::chrono::seconds(15));
    EXPECT_EQ(rep, nullptr);
}

// A recorded AP-REP opens with the session key of the cached ticket, but
// it answers the earlier request: mutual authentication must fail.
TEST(SendAuth, AReplayedApRepFailsMutualAuthentication)
{
    setUp();
    PeerProcess peer({peerProgram(), "--keytab", Lab::get().realm().keytab()});
    ASSERT_GT(peer.port(), 0);
    ApRepReplayer replayer(uint16_t(peer.port()));
    Client client;
    for (int32_t expected : {0, 136}) {
        SCOPED_TRACE(expected == 0 ? "the server's own answer" : "the same answer replayed");
        std::thread serving = replayer.serveOne();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(replayer.port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
        Socket s(fd);
        ApRepEncPart *rep = nullptr;
        EXPECT_EQ(k5SendAuth(client.c.ctx, &s.fd, nullptr, nullptr, client.server, K5_AP_OPTS_MUTUAL_REQUIRED,
                             nullptr, nullptr, nullptr, nullptr, &rep, nullptr),
                  expected);
        EXPECT_EQ(rep != nullptr, expected == 0);
        k5FreeApRepEncPart(rep);
        serving.join();
        EXPECT_FALSE(replayer.recorded().empty());
    }
}

TEST(ApRequest, TimesFlagsSubKeysAndChecksumsFollowTheCredentials)
{
    setUp();
    Client client;
    Cache cache(client.c.ctx);
    Creds in{};
    ASSERT_EQ(k5ccGetPrincipal(cache.cache, &in.client), 0);
    ASSERT_EQ(k5CopyPrincipal(client.server, &in.server), 0);
    Creds *creds = nullptr;
    ASSERT_EQ(k5GetCredentials(client.c.ctx, 0, cache.cache, &in, &creds), 0);
    k5FreeCredContents(&in);

    Buffer out{};
    Creds none{};
    EXPECT_EQ(k5MkReqExtended(client.c.ctx, 0, nullptr, &none, &out), 130);
    EXPECT_EQ(out.data, nullptr);

    // Start 10 minutes ahead: 33; expired 4 minutes ago: fine; 6 minutes: 32.
    const int32_t now = k5osGetLocalTime(nullptr);
    const TicketTimes saved = creds->times;
    const struct {
        int32_t start, end, code;
    } times[] = {{now + 600, now + 3600, 33}, {0, now - 240, 0}, {0, now - 360, 32}};
    for (const auto &t : times) {
        creds->times.starttime = t.start;
        creds->times.authtime = now - 3600;
        creds->times.endtime = t.end;
        EXPECT_EQ(k5MkReqExtended(client.c.ctx, 0, nullptr, creds, &out), t.code) << t.start << " " << t.end;
        k5Free(out.data);
        out = Buffer{};
    }
    creds->times = saved;

    // The sub-key is made once per authentication context.
    ASSERT_EQ(k5MkReqExtended(client.c.ctx, K5_AP_OPTS_LOCAL_SUBKEY, nullptr, creds, &out), 0);
    k5Free(out.data);
    Keyblock first = *client.c.ctx->auth_ctx->local_subkey;
    std::vector<uint8_t> firstKey(first.contents, first.contents + first.length);
    ASSERT_EQ(k5MkReqExtended(client.c.ctx, K5_AP_OPTS_LOCAL_SUBKEY, nullptr, creds, &out), 0);
    k5Free(out.data);
    const Keyblock *again = client.c.ctx->auth_ctx->local_subkey;
    EXPECT_EQ(std::vector<uint8_t>(again->contents, again->contents + again->length), firstKey);

    // Checksum type 32771 carries the application data themselves.
    const int32_t sumType = 32771;
    ASSERT_EQ(k5CtxSetSumTypes(client.c.ctx, nullptr, &sumType, nullptr), 0);
    const std::string data = "application data";
    Buffer app = bufferOf(data);
    ASSERT_EQ(k5MkReqExtended(client.c.ctx, 0, &app, creds, &out), 0);
    k5Free(out.data);
    Authenticator *auth = nullptr;
    ASSERT_EQ(k5AuthCtxGetAuthenticator(client.c.ctx, &auth), 0);
    ASSERT_NE(auth->checksum, nullptr);
    EXPECT_EQ(auth->checksum->checksum_type, 32771);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(auth->checksum->contents), auth->checksum->length), data);
    k5FreeAuthenticator(auth);
    k5FreeCreds(creds);
}

TEST(SendAuth, MkReqNamesTheServiceByHostAndTheServerAcceptsIt)
{
    setUp();
    PeerProcess peer({peerProgram(), "--keytab", Lab::get().realm().keytab()});
    Client client;
    Cache cache(client.c.ctx);
    Buffer request{};
    ASSERT_EQ(k5MkReq(client.c.ctx, 0, nullptr, "LocalHost", nullptr, cache.cache, &request), 0);
    Socket s(peer.connect());
    ASSERT_EQ(k5osWriteMessage(s.fd, &request), 0);
    k5Free(request.data);
    ::shutdown(s.fd, SHUT_WR);
    auto seen = peer.report();
    EXPECT_EQ(seen["client"], "alice@TEST.REALM") << seen["error"];
    EXPECT_EQ(seen["extra-bytes"], "0");
    request = Buffer{};
    EXPECT_EQ(k5MkReq(client.c.ctx, 0, "host", "no-such-host.invalid", nullptr, cache.cache, &request), 114);
    EXPECT_EQ(request.data, nullptr);
}

// The local rules of private messages and errors, each on a message this
// library sealed itself.
TEST(PrivateMessage, VersionFlagsReplayCacheAndAddressRules)
{
    setUp();
    uint8_t keyBytes[8] = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
    Keyblock key{3, 8, keyBytes};
    uint8_t elsewhereBytes[4] = {192, 0, 2, 7};
    Address self = loopback(), elsewhere{2, 4, elsewhereBytes};
    const std::string text = "user data";
    Buffer plain = bufferOf(text);
    int rcache = 0;
    auto mk = [&](int32_t version, int32_t flags, const Address *recipient, void *rc, Buffer &out) {
        out = Buffer{};
        return k5MkPriv(version, &plain, 3, &key, &self, recipient, 5, flags, rc, nullptr, &out);
    };
    Buffer sealed{}, toElsewhere{};
    EXPECT_EQ(mk(127, 3, nullptr, nullptr, sealed), 102);
    EXPECT_EQ(mk(128, 2, nullptr, nullptr, sealed), 188); // timestamps asked for
    EXPECT_EQ(mk(128, 3, nullptr, &rcache, sealed), 116);
    EXPECT_EQ(k5MkPriv(128, &plain, 9, &key, &self, nullptr, 5, 3, nullptr, nullptr, &sealed), 125);
    ASSERT_EQ(mk(128, 3, &elsewhere, nullptr, toElsewhere), 0);
    ASSERT_EQ(mk(128, 3, nullptr, nullptr, sealed), 0);

    const struct {
        const char *what;
        int32_t version, flags, seq;
        bool useRcache, otherRecipient;
        int32_t code;
    } cases[] = {
        {"as sealed", 128, 3, 5, false, false, 0},
        {"without sequence numbers", 128, 1, 99, false, false, 0},
        {"next number expected", 128, 3, 6, false, false, 141},
        {"timestamps asked for", 128, 0, 5, false, false, 116},
        {"a replay cache", 128, 3, 5, true, false, 116},
        {"another version", 1, 3, 5, false, false, 102},
        {"for another host", 128, 3, 5, false, true, 140},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Buffer user{};
        EXPECT_EQ(k5RdPriv(k.version, k.otherRecipient ? &toElsewhere : &sealed, &key, nullptr, nullptr, k.seq,
                           k.flags, nullptr, k.useRcache ? &rcache : nullptr, &user),
                  k.code);
        EXPECT_EQ(textOf(user), k.code == 0 ? text : "");
        k5Free(user.data);
    }
    // A chaining vector carries over from one message to the next on both sides.
    uint8_t sendChain[12] = {}, readChain[12] = {};
    for (int i = 0; i < 3; ++i) {
        Buffer chained{}, user{};
        ASSERT_EQ(k5MkPriv(128, &plain, 3, &key, &self, nullptr, 0, 1, nullptr, sendChain, &chained), 0);
        ASSERT_EQ(k5RdPriv(128, &chained, &key, nullptr, nullptr, 0, 1, readChain, nullptr, &user), 0);
        EXPECT_EQ(textOf(user), text);
        k5Free(chained.data);
        k5Free(user.data);
    }
    EXPECT_EQ(std::memcmp(sendChain, readChain, sizeof sendChain), 0);

    // Readers refuse other message types by their first octet.
    Buffer empty{};
    KrbError *error = nullptr;
    ApRepEncPart *rep = nullptr;
    EXPECT_EQ(k5RdError(&empty, &error), 129);
    EXPECT_EQ(k5RdRep(&sealed, &key, &rep), 129);
    KrbError made{};
    made.error = 41;
    made.stime = 1700000000;
    const std::string said = "no such thing";
    made.text = bufferOf(said);
    ASSERT_EQ(k5BuildPrincipal(&made.server, 10, "TEST.REALM", "host", "localhost", nullptr), 0);
    Buffer encoded{};
    ASSERT_EQ(k5MkError(&made, &encoded), 0);
    EXPECT_EQ(k5RdRep(&encoded, &key, &rep), 129); // a KRB-ERROR (0x7E) is no AP-REP
    ASSERT_EQ(k5RdError(&encoded, &error), 0);
    EXPECT_EQ(error->error, 41);
    EXPECT_EQ(textOf(error->text), "no such thing");
    EXPECT_EQ(unparse(error->server), "host/localhost@TEST.REALM");
    EXPECT_EQ(k5RdPriv(128, &encoded, &key, nullptr, nullptr, 0, 1, nullptr, nullptr, &empty), 129);
    k5FreeError(error);
    k5FreePrincipal(made.server);
    k5Free(encoded.data);
    k5Free(sealed.data);
    k5Free(toElsewhere.data);
}
