// Initial and service tickets with AES from a Heimdal KDC in its default
// configuration (no weak crypto, AES keys only), with this library's
// built-in encryption types: with and without preauthentication, a salt
// the KDC names in ETYPE-INFO2, the peer's library opening the service
// ticket, sendauth and private messages both ways with the server built on
// the peer's library, and a stored list of DES types kept as stored.
#include "lab.h"
#include "peers/appserver/peer_process.h"

#include <gtest/gtest.h>

using namespace kavtec::test;

namespace {

constexpr const char *kRealm = "AES.TEST";
constexpr int32_t kTicketFlagPreauth = 0x00200000;

class AesExchange : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        KdcRealm &realm = Lab::get().realm(kRealm, RealmCrypto::AesOnly);
        // A principal renamed keeps the salt of its old name: only the
        // KDC's ETYPE-INFO2 tells the client which salt its key has. (The
        // KDC names it only when it asks for preauthentication, so such a
        // principal without required preauthentication cannot log in with
        // the peer's own kinit either.)
        runProgram({"kadmin.heimdal", "--config-file=" + realm.krb5Conf(), "-l", "add", "--password=secret",
                    "--use-defaults", "--attributes=requires-pre-auth", "dave"});
        runProgram({"kadmin.heimdal", "--config-file=" + realm.krb5Conf(), "-l", "rename", "dave", "erin"});
    }
    void SetUp() override { Lab::get().configureRealms(kRealm, 5, {}); }
};

TEST_F(AesExchange, InitialAndServiceTicketsWithAndWithoutPreauthentication)
{
    KdcRealm &realm = Lab::get().realm(kRealm);
    for (const char *user : {"alice", "carol", "erin"}) {
        SCOPED_TRACE(user);
        const std::string cache = std::string(user) + "-aes.cch";
        Context c(user, kRealm, cache.c_str());
        ASSERT_EQ(c.status, 0);
        ASSERT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
        auto creds = listCache(c.ctx);
        ASSERT_EQ(creds.size(), 1u);
        EXPECT_EQ(creds[0].key.size(), 32u); // an aes256-cts-hmac-sha1-96 session key
        const bool preauth = std::string(user) == "carol" || std::string(user) == "erin";
        EXPECT_EQ((creds[0].flags & kTicketFlagPreauth) != 0, preauth);

        ASSERT_EQ(getTicket(c.ctx, kRealm, {"host", "localhost"}), 0);
        creds = listCache(c.ctx);
        ASSERT_EQ(creds.size(), 2u);
        const auto &service = creds[1];
        auto opened = openWithKeytab(service.ticket, realm.keytab());
        EXPECT_EQ(opened["status"], "0");
        EXPECT_EQ(opened["client"], std::string(user) + "@" + kRealm);
        EXPECT_EQ(opened["keytype"], "18");
        EXPECT_EQ(opened["ticket-etype"], "18");
        EXPECT_EQ(opened["key"], hex(service.key));
    }
}

TEST_F(AesExchange, WrongPasswordsAndDesOnlyListsAreRefused)
{
    {
        Context alice("alice", kRealm, "wrong-alice.cch");
        EXPECT_EQ(kinit(alice.ctx, "wrong"), 111); // the reply does not open
        Context carol("carol", kRealm, "wrong-carol.cch");
        EXPECT_EQ(kinit(carol.ctx, "wrong"), 24); // the KDC refuses the timestamp
    }
    // A stored list naming only DES types is what is asked for, and a KDC
    // without weak crypto has no key of those types.
    Lab::get().configureRealms(kRealm, 5, {3, 1});
    Context alice("alice", kRealm, "des-only.cch");
    EXPECT_EQ(kinit(alice.ctx, KdcRealm::password()), 14);
}

TEST_F(AesExchange, TheInitialRequestMayOfferAListOfItsOwn)
{
    // ASEncTypes names AES for the initial request while the ticket-granting
    // list stays DES only: the ticket-granting ticket comes, a service ticket
    // (which the KDC would have to seal with DES) does not.
    Lab::get().configureRealms(kRealm, 5, {3, 1}, {18, 17});
    Context alice("alice", kRealm, "initial-list.cch");
    ASSERT_EQ(alice.status, 0);
    ASSERT_EQ(kinit(alice.ctx, KdcRealm::password()), 0);
    auto creds = listCache(alice.ctx);
    ASSERT_EQ(creds.size(), 1u);
    EXPECT_EQ(creds[0].key.size(), 32u);
    EXPECT_EQ(getTicket(alice.ctx, kRealm, {"host", "localhost"}), 14);
}

TEST_F(AesExchange, SendAuthAndPrivateMessagesWithAnAesSessionKey)
{
    KdcRealm &realm = Lab::get().realm(kRealm);
    ::setenv("KRB5_CONFIG", realm.krb5Conf().c_str(), 1); // for the peer's library
    PeerProcess peer({binaryDir() + "/tests/peers/appserver/kv_sendauth_peer", "--keytab", realm.keytab(), "--privs",
                      "1"});
    ASSERT_GT(peer.port(), 0);
    Context c("alice", kRealm, "sendauth-aes.cch");
    ASSERT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
    ASSERT_EQ(k5AuthCtxInit(c.ctx), 0);
    ASSERT_EQ(k5AuthCtxSetFlags(c.ctx, K5_AUTHCTX_FLAGS_INITIAL | K5_AUTHCTX_DO_SEQUENCE), 0);
    Principal *server = nullptr;
    ASSERT_EQ(k5BuildPrincipal(&server, int32_t(std::strlen(kRealm)), kRealm, "host", "localhost", nullptr), 0);
    int fd = peer.connect();
    ASSERT_GE(fd, 0);
    int32_t seq = -1;
    ApRepEncPart *rep = nullptr;
    Creds *creds = nullptr;
    ASSERT_EQ(k5SendAuth(c.ctx, &fd, "ignored", nullptr, server, K5_AP_OPTS_MUTUAL_REQUIRED, nullptr, nullptr, nullptr,
                         &seq, &rep, &creds),
              0)
        << peer.report()["error"];
    EXPECT_EQ(creds->keyblock.keytype, 18);

    // One private message each way under the session key.
    static uint8_t local[4] = {127, 0, 0, 1};
    Address self{2, 4, local};
    const std::string said = "over aes";
    Buffer plain{int32_t(said.size()), (uint8_t *)said.data()}, sealed{};
    const int32_t mine = c.ctx->auth_ctx->local_seq_number;
    ASSERT_EQ(k5MkPriv(K5_PRIV_VERSION, &plain, 18, &creds->keyblock, &self, nullptr, mine,
                       K5_PRIV_NO_TIMESTAMP | K5_PRIV_SEQUENCE, nullptr, nullptr, &sealed),
              0);
    ASSERT_EQ(k5osWriteMessage(fd, &sealed), 0);
    k5Free(sealed.data);
    Buffer *answer = nullptr;
    ASSERT_EQ(k5osReadMessage(fd, &answer), 0);
    Buffer user{};
    EXPECT_EQ(k5RdPriv(K5_PRIV_VERSION, answer, &creds->keyblock, nullptr, nullptr, rep->seq_number,
                       K5_PRIV_NO_TIMESTAMP | K5_PRIV_SEQUENCE, nullptr, nullptr, &user),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(user.data), size_t(user.length)), "echo:" + said);
    k5Free(user.data);
    k5FreeBuffer(answer);
    ::shutdown(fd, SHUT_WR);
    auto seen = peer.report();
    EXPECT_EQ(seen["client"], std::string("alice@") + kRealm);
    EXPECT_EQ(seen["priv"], said);
    EXPECT_EQ(seen.count("error"), 0u) << seen["error"];
    ::close(fd);
    k5FreeApRepEncPart(rep);
    k5FreeCreds(creds);
    k5FreePrincipal(server);
    ::unsetenv("KRB5_CONFIG");
}

} // namespace
