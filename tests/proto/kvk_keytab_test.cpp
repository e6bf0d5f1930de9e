// Key tables through kvk as services and administrators use them: ktadd
// writes the keys the KDC has (with the salt it names), kinit -k signs in
// with them, klist -k lists without keys, kvno -k checks a host's table,
// and a table others may read is refused unless allowed.
#include "lab.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace kavtec::test;

namespace {

constexpr const char *kRealm = "KVKKT.TEST";

struct KvkRun {
    int status;
    std::string output; // standard output and error
};

KvkRun kvk(const std::string &arguments)
{
    KvkRun r;
    r.status = runProgram({"bash", "-c", binaryDir() + "/tools/kvk/kvk " + arguments + " 2>&1"}, &r.output);
    return r;
}

class KvkKeytab : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        KdcRealm &realm = Lab::get().realm(kRealm, RealmCrypto::AesOnly);
        // A renamed principal keeps its old name's salt: only the KDC can
        // say which salt its keys have.
        runProgram({"kadmin.heimdal", "--config-file=" + realm.krb5Conf(), "-l", "add", "--password=secret",
                    "--use-defaults", "--attributes=requires-pre-auth", "olduser"});
        runProgram({"kadmin.heimdal", "--config-file=" + realm.krb5Conf(), "-l", "rename", "olduser", "newuser"});
    }
    void SetUp() override
    {
        Lab::get().configureRealms(kRealm, 5, {});
        std::ofstream(dir_ / "pw") << KdcRealm::password() << "\n";
        std::ofstream(dir_ / "wrong") << "wrong\n";
    }
    TempDir dir_{"kv-kvk-kt"};
};

TEST_F(KvkKeytab, KtaddWritesTheKdcsKeysAndKinitSignsInWithThem)
{
    const std::string table = dir_ / "users.keytab";
    for (const char *user : {"alice", "carol", "newuser"}) {
        SCOPED_TRACE(user);
        KvkRun r = kvk(std::string("ktadd -t FILE:") + table + " --password-file " + (dir_ / "pw") + " " + user);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("aes256-cts-hmac-sha1-96"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("aes128-cts-hmac-sha1-96"), std::string::npos) << r.output;
    }
    struct stat st {};
    ASSERT_EQ(::stat(table.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The peer reads our table with both users' keys.
    std::string listing;
    ASSERT_EQ(runProgram({"ktutil", "-k", "FILE:" + table, "list"}, &listing), 0);
    for (const char *who : {"alice@", "carol@", "newuser@"})
        EXPECT_NE(listing.find(who), std::string::npos) << listing;

    for (const char *user : {"alice", "carol", "newuser"}) {
        SCOPED_TRACE(user);
        KvkRun r = kvk(std::string("kinit -k -t ") + table + " " + user);
        ASSERT_EQ(r.status, 0) << r.output;
        r = kvk("klist");
        EXPECT_NE(r.output.find(std::string("Principal: ") + user + "@" + kRealm), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(std::string("krbtgt/") + kRealm), std::string::npos) << r.output;
    }
    // A wrong password is caught by the KDC and leaves the table as it was.
    const auto before = std::filesystem::last_write_time(table);
    KvkRun r = kvk("ktadd -t " + table + " --password-file " + (dir_ / "wrong") + " carol");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(std::filesystem::last_write_time(table), before);
}

TEST_F(KvkKeytab, KlistListsEntriesButNeverAKey)
{
    const std::string table = dir_ / "listed.keytab";
    ASSERT_EQ(runProgram({"ktutil", "-k", "FILE:" + table, "add", "-p", std::string("svc/web@") + kRealm, "-V", "300",
                          "-e", "aes256-cts-hmac-sha1-96", "-r"}),
              0);
    std::string keys;
    ASSERT_EQ(runProgram({"ktutil", "-k", "FILE:" + table, "list", "--keys"}, &keys), 0);
    KvkRun r = kvk("klist -k -e -t FILE:" + table);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(" 300  "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(std::string("svc/web@") + kRealm + " (aes256-cts-hmac-sha1-96)"), std::string::npos)
        << r.output;
    // The key's hex as the peer shows it appears nowhere in ours.
    const size_t at = keys.find("aes256-cts-hmac-sha1-96");
    ASSERT_NE(at, std::string::npos);
    std::istringstream fields(keys.substr(at));
    std::string type, principal, key;
    fields >> type >> principal >> key;
    ASSERT_EQ(key.size(), 64u) << keys;
    EXPECT_EQ(r.output.find(key), std::string::npos) << r.output;
}

TEST_F(KvkKeytab, ATableOthersMayReadIsRefusedUnlessAllowed)
{
    const std::string table = dir_ / "shared.keytab";
    ASSERT_EQ(kvk("ktadd -t " + table + " --password-file " + (dir_ / "pw") + " alice").status, 0);
    ::chmod(table.c_str(), 0644);
    KvkRun r = kvk("kinit -k -t " + table + " alice");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("group or others may read it"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("--allow-shared-keytab"), std::string::npos) << r.output;
    r = kvk("kinit --allow-shared-keytab -k -t " + table + " alice");
    EXPECT_EQ(r.status, 0) << r.output;
    // A link in the table's place is not followed.
    const std::string link = dir_ / "link.keytab";
    ASSERT_EQ(::symlink(table.c_str(), link.c_str()), 0);
    r = kvk("kinit --allow-shared-keytab -k -t " + link + " alice");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("is a symbolic link"), std::string::npos) << r.output;
}

TEST_F(KvkKeytab, KvnoChecksThatAHostsTableOpensItsTickets)
{
    KdcRealm &realm = Lab::get().realm(kRealm);
    ASSERT_EQ(kvk("kinit --password-file " + (dir_ / "pw")).status, 0);
    KvkRun r = kvk("kvno -k " + realm.keytab() + " host/localhost");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("opens the ticket (kvno "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(std::string("the client is alice@") + kRealm), std::string::npos) << r.output;

    // A table with another key for the host (a host re-keyed elsewhere).
    const std::string stale = dir_ / "stale.keytab";
    ASSERT_EQ(runProgram({"ktutil", "-k", "FILE:" + stale, "add", "-p", std::string("host/localhost@") + kRealm, "-V",
                          "1", "-e", "aes256-cts-hmac-sha1-96", "-r"}),
              0);
    r = kvk("kvno -k " + stale + " host/localhost");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("does not open the ticket"), std::string::npos) << r.output;
}

} // namespace
