// Initial tickets with a key table's keys against a real KDC: users and a
// service principal, with and without preauthentication, the newest key
// version taken, and a table without a key of an offered type refused.
#include "lab.h"

#include <gtest/gtest.h>

using namespace kavtec::test;

namespace {

constexpr const char *kRealm = "KT.TEST";

// The list k5ktRead gives, freed at the end.
struct Table {
    KeytabEntry **entries = nullptr;
    int32_t status = 0;
    explicit Table(const std::string &file)
    {
        char *path = nullptr;
        status = k5ktResolve(file.c_str(), &path, nullptr);
        if (status == 0)
            status = k5ktRead(path, 0, &entries, nullptr);
        k5Free(path);
    }
    ~Table() { k5ktFreeEntries(entries); }
};

class KeytabKinit : public ::testing::Test {
protected:
    void SetUp() override
    {
        Lab::get().realm(kRealm, RealmCrypto::AesOnly);
        Lab::get().configureRealms(kRealm, 5, {});
    }
    // A key table holding the keys ktutil derives from password for the
    // user (its default salt), at key version kvno.
    std::string tableFor(const std::string &user, const std::string &password, int kvno,
                         std::vector<std::string> etypes = {"aes256-cts-hmac-sha1-96", "aes128-cts-hmac-sha1-96"})
    {
        const std::string file = dir_ / (user + ".keytab");
        for (const auto &e : etypes)
            EXPECT_EQ(runProgram({"ktutil", "-k", "FILE:" + file, "add", "-p", user + "@" + kRealm, "-V",
                                  std::to_string(kvno), "-e", e, "-w", password}),
                      0);
        return file;
    }
    TempDir dir_{"kt-kinit"};
};

TEST_F(KeytabKinit, UsersSignInWithTheirKeysWithAndWithoutPreauthentication)
{
    for (const char *user : {"alice", "carol"}) {
        SCOPED_TRACE(user);
        Table table(tableFor(user, KdcRealm::password(), 1));
        ASSERT_EQ(table.status, 0);
        Context c(user, kRealm, (std::string(user) + "-kt.cch").c_str());
        ASSERT_EQ(c.status, 0);
        ASSERT_EQ(k5InitWithKeytab(c.ctx, table.entries), 0);
        std::string owner;
        auto creds = listCache(c.ctx, &owner);
        ASSERT_EQ(creds.size(), 1u);
        EXPECT_EQ(owner, std::string(user) + "@" + kRealm);
        EXPECT_EQ(creds[0].server, std::string("krbtgt/") + kRealm + "@" + kRealm);
        EXPECT_EQ(creds[0].key.size(), 32u);
    }
}

TEST_F(KeytabKinit, TheNewestKeyVersionIsTheOneUsed)
{
    // Version 2 holds the right key, version 1 a key of an old password.
    const std::string file = tableFor("carol", "an old password", 1);
    tableFor("carol", KdcRealm::password(), 2);
    {
        Table table(file);
        Context c("carol", kRealm, "carol-newest.cch");
        EXPECT_EQ(k5InitWithKeytab(c.ctx, table.entries), 0);
    }
    // And the other way round: the newest key is wrong, so the KDC refuses
    // the timestamp, although an older entry holds the right key.
    const std::string stale = tableFor("carol", "a later password", 3);
    Table table(stale);
    Context c("carol", kRealm, "carol-stale.cch");
    EXPECT_EQ(k5InitWithKeytab(c.ctx, table.entries), 24);
}

TEST_F(KeytabKinit, AServiceSignsInWithTheTableTheKdcExported)
{
    KdcRealm &realm = Lab::get().realm(kRealm);
    Table table(realm.keytab());
    ASSERT_EQ(table.status, 0);
    Context c("host/localhost", kRealm, "service-kt.cch");
    ASSERT_EQ(c.status, 0);
    Creds creds{};
    ASSERT_EQ(k5ParseName(c.ctx, &creds.client), 0);
    ASSERT_EQ(k5BuildPrincipal(&creds.server, int32_t(std::strlen(kRealm)), kRealm, "krbtgt", kRealm, nullptr), 0);
    creds.times.endtime = int32_t(::time(nullptr)) + 3600;
    Cache cache(c.ctx);
    ASSERT_EQ(k5ccInitialize(c.ctx, cache.cache), 0);
    EXPECT_EQ(k5GetInTktWithKeytab(c.ctx, nullptr, nullptr, table.entries, cache.cache, &creds, nullptr), 0);
    EXPECT_EQ(unparse(creds.client), std::string("host/localhost@") + kRealm);
    k5FreeCredContents(&creds);
    EXPECT_EQ(listCache(c.ctx).size(), 1u);
}

TEST_F(KeytabKinit, ATableWithoutKeysOfTheOfferedTypesOrForTheClientIsRefused)
{
    // A type this library never offers leaves nothing to ask for.
    Table des3(tableFor("alice", KdcRealm::password(), 1, {"des3-cbc-sha1"}));
    ASSERT_EQ(des3.status, 0);
    Context alice("alice", kRealm, "alice-des3.cch");
    EXPECT_EQ(k5InitWithKeytab(alice.ctx, des3.entries), 150);
    // A DES key is offered alone, and this KDC has none of that type.
    Table desOnly(tableFor("alice", KdcRealm::password(), 2, {"des-cbc-md5"}));
    EXPECT_EQ(k5InitWithKeytab(alice.ctx, desOnly.entries), 14);

    Table others(tableFor("carol", KdcRealm::password(), 1));
    Context bob("alice", kRealm, "alice-others.cch");
    EXPECT_EQ(k5InitWithKeytab(bob.ctx, others.entries), 150);
    EXPECT_TRUE(listCache(bob.ctx).empty());
}

} // namespace
