// kvk renew, profiles and switch against a real KDC: short tickets kept
// valid past their first lifetime while a command runs, the command's exit
// status passed on, renewal that stops at renew-till, and the active
// profile chosen from the command line. The rule of when to renew is
// checked on its own with a table.
#include "lab.h"

#include "manager/core/renewal_policy.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"

#include <fstream>
#include <unistd.h>

using namespace kavtec::test;

namespace {

constexpr const char *kRealm = "AES.TEST";

using Out = CommandRun;
Out kvk(const std::string &arguments) { return runKvk(arguments); }

TEST(RenewalPolicy, WhenATicketIsRenewed)
{
    using kvkapps::renewalTime;
    using kvkapps::TgtTimes;
    struct Case {
        const char *what;
        TgtTimes times;
        int32_t margin;
        std::optional<int32_t> at;
    } cases[] = {
        {"10 h ticket: at 80%", {0, 36000, 360000, true}, 300, 28800},
        {"1 h ticket: at 80% (48 min), before the 5 minute margin", {0, 3600, 36000, true}, 300, 2880},
        {"20 min ticket: 5 min before its end", {0, 1200, 36000, true}, 300, 900},
        {"2 min ticket: never before half of it", {1000, 1120, 1600, true}, 300, 1060},
        {"a margin longer than the ticket: half", {0, 100, 1000, true}, 3600, 50},
        {"not renewable", {0, 3600, 36000, false}, 300, std::nullopt},
        {"already lasts until renew-till", {0, 3600, 3600, true}, 300, std::nullopt},
        {"renew-till before the end", {0, 3600, 1800, true}, 300, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(renewalTime(c.times, c.margin), c.at) << c.what;
    EXPECT_EQ(kvkapps::retryDelay(1), 30);
    EXPECT_EQ(kvkapps::retryDelay(2), 60);
    EXPECT_EQ(kvkapps::retryDelay(5), 480);
    EXPECT_EQ(kvkapps::retryDelay(40), 900);
}

class KvkRenew : public ::testing::Test {
protected:
    void SetUp() override
    {
        Lab::get().realm(kRealm, RealmCrypto::AesOnly);
        Lab::get().configureRealms(kRealm, 5, {});
        k5CtxSetAsTmpDefault(nullptr);
        std::ofstream(dir_ / "pw") << KdcRealm::password() << "\n";
        kvk("kdestroy");
    }
    void TearDown() override { k5CtxSetAsTmpDefault(nullptr); }
    Out kinit(const std::string &options) { return kvk("kinit " + options + " --password-file " + (dir_ / "pw")); }
    TempDir dir_{"kv-renew"};
};

TEST_F(KvkRenew, ACommandOutlivesItsFirstTicketAndItsStatusIsPassedOn)
{
    // A ticket of 8 s, renewable for a minute: the command checks the
    // ticket 11 s later, after the first one has ended (renewals come every
    // 4 s, so the one it sees has seconds to spare on a loaded machine).
    ASSERT_EQ(kinit("-l 8s -r 60s").status, 0);
    const std::string check = binaryDir() + "/tools/kvk/kvk klist -s && exit 7";
    Out r = kvk("renew --min-remaining 4s -- bash -c 'sleep 11; " + check + "'");
    EXPECT_EQ(r.status, 7) << r.text;

    // A command that cannot run: 127, as a shell says it.
    r = kvk("renew -- /nonexistent/program");
    EXPECT_EQ(r.status, 127) << r.text;
    EXPECT_TRUE(has(r, "cannot run /nonexistent/program")) << r.text;
}

TEST_F(KvkRenew, OnceNowOnlyWhenLittleIsLeftAndNeverWithoutARenewableTicket)
{
    ASSERT_EQ(kinit("-l 1h -r 2h").status, 0);
    ASSERT_EQ(kvk("kvno host/localhost@" + std::string(kRealm)).status, 0);
    EXPECT_EQ(kvk("renew").status, 0);
    Out r = kvk("klist");
    EXPECT_TRUE(has(r, "host/localhost")) << "service tickets stay over a renewal: " << r.text;
    // Plenty left: nothing is asked of the KDC, and that is no failure.
    r = kvk("renew --min-remaining 10m");
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(r.text, "");

    ASSERT_EQ(kinit("").status, 0); // not renewable
    for (const char *args : {"renew", "renew -b", "renew -- true"}) {
        r = kvk(args);
        EXPECT_EQ(r.status, 1) << args << ": " << r.text;
        EXPECT_TRUE(has(r, "renew")) << r.text;
    }
    struct Case {
        const char *args, *says;
    } mistakes[] = {
        {"renew --min-remaining soon", "soon: not a duration"},
        {"renew sleep 1", "a command goes after --"},
        {"renew --", "no command after --"},
        {"renew -b -- true", "exclude each other"},
    };
    for (const auto &m : mistakes) {
        r = kvk(m.args);
        EXPECT_EQ(r.status, 2) << m.args;
        EXPECT_TRUE(has(r, m.says)) << m.args << ": " << r.text;
    }
}

TEST_F(KvkRenew, RenewalStopsAtRenewTill)
{
    // Renewable for 8 s only: the loop renews up to renew-till and then
    // says so, while the command goes on to its end.
    ASSERT_EQ(kinit("-l 4s -r 8s").status, 0);
    Out r = kvk("renew --min-remaining 1s -- sleep 10");
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(has(r, "not renewed further")) << r.text;
}

// A standard cache of a kind the suite cannot write is said, with what to
// set; a standard cache written for a principal goes with its kdestroy.
TEST_F(KvkRenew, StandardCachesTheSuiteCannotWriteAreSaidAndKdestroyRemovesOurs)
{
    using namespace kavtec::reg;
    std::unique_ptr<Store> machine, user;
    ASSERT_EQ(Store::open(Scope::Machine, machine), Status::Ok);
    ASSERT_EQ(Store::open(Scope::User, user), Status::Ok);
    const char *krb5Key = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5";
    ASSERT_EQ(user->setString(krb5Key, "StandardCache", "default"), Status::Ok);
    ASSERT_EQ(machine->setString(krb5Key, "DefaultCcacheName", "KEYRING:persistent:%{uid}"), Status::Ok);
    Lab::get().configureRealms(kRealm, 5, {});
    Out r = kinit("");
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(has(r, "warning: krb5.conf's default_ccache_name names KEYRING:persistent:" + std::to_string(::getuid()) +
                           ", a kind of cache this suite cannot write; set KRB5CCNAME=FILE:"))
        << r.text;
    // An exported cache of the principal goes with its kdestroy (the
    // setting off); another principal's file stays.
    const std::string standard = dir_ / "standard";
    ASSERT_EQ(machine->setString(krb5Key, "DefaultCcacheName", "FILE:" + standard), Status::Ok);
    ASSERT_EQ(user->setString(krb5Key, "StandardCache", ""), Status::Ok);
    Lab::get().configureRealms(kRealm, 5, {});
    ASSERT_EQ(kvk("export").status, 0);
    ASSERT_TRUE(std::filesystem::exists(standard));
    r = kvk("kdestroy");
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(has(r, "removed the standard cache FILE:" + standard + " of alice@")) << r.text;
    EXPECT_FALSE(std::filesystem::exists(standard));
    ASSERT_EQ(kinit("").status, 0);
    ASSERT_EQ(kvk("export").status, 0);
    ASSERT_EQ(kvk("kinit -c carol.cch --password-file " + (dir_ / "pw") + " carol").status, 0);
    r = kvk("kdestroy -c carol.cch");
    EXPECT_FALSE(has(r, "removed")) << r.text;
    EXPECT_TRUE(std::filesystem::exists(standard)) << "alice's file is not carol's";
    machine->deleteValue(krb5Key, "DefaultCcacheName");
    user->deleteValue(krb5Key, "StandardCache");
    Lab::get().configureRealms(kRealm, 5, {});
}

TEST_F(KvkRenew, ProfilesListedAndSwitched)
{
    ASSERT_EQ(kinit("").status, 0);
    const std::string other = std::string(kRealm);
    ASSERT_EQ(kvk("kinit -c carol.cch --password-file " + (dir_ / "pw") + " carol").status, 0);
    // carol's storage is a profile, as the manager's New Principal Profile makes one.
    char *full = nullptr;
    ASSERT_EQ(k5osQualifyFileName("carol.cch", &full), 0);
    ASSERT_EQ(k5amAddFileCache(full), 0);
    k5Free(full);
    Out r = kvk("profiles");
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(has(r, "alice@" + other)) << r.text;
    EXPECT_TRUE(has(r, "carol@" + other)) << r.text;

    r = kvk("switch carol");
    ASSERT_EQ(r.status, 0) << r.text;
    r = kvk("profiles");
    EXPECT_TRUE(has(r, "* carol.cch")) << r.text;
    r = kvk("klist");
    EXPECT_TRUE(has(r, "carol@" + other)) << "the active profile is everyone's default: " << r.text;

    r = kvk("switch nobody-here");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r, "no profile nobody-here")) << r.text;
    EXPECT_EQ(kvk("switch").status, 2);
}

} // namespace
