// Initial and service tickets with AES from a Heimdal KDC in its default
// configuration (no weak crypto, AES keys only), with this library's
// built-in encryption types: with and without preauthentication, a salt
// the KDC names in ETYPE-INFO2, the peer's library opening the service
// ticket, and a stored list of DES types kept as stored.
#include "lab.h"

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

} // namespace
