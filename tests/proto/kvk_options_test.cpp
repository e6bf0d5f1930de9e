// kvk as kinit and klist users know it: durations, lifetimes and flags of
// the tickets got, renewal, the password from standard input, a standard
// cache named with -c, klist's -e -f -v -s, kvno's key version and
// encryption type, and the help, version and unknown-command texts.
#include "lab.h"

#include "tools/kvk/durations.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kavtec::test;

namespace {

constexpr const char *kRealm = "AES.TEST";

using Out = CommandRun;
Out kvk(const std::string &arguments) { return runKvk(arguments); }

TEST(KvkDurations, UsualFormsAndRefusals)
{
    struct Case {
        const char *text;
        std::optional<int32_t> seconds;
    } cases[] = {
        {"3600", 3600},   {"10h", 36000},     {"1d2h", 93600}, {"90m", 5400}, {"1h30m15s", 5415},
        {"2w", 1209600},  {"", std::nullopt}, {"h", std::nullopt}, {"1h30", std::nullopt},
        {"10x", std::nullopt}, {"-5", std::nullopt}, {"99999999999", std::nullopt}, {"30000d", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kvk::parseDuration(c.text), c.seconds) << c.text;
}

class KvkOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        Lab::get().realm(kRealm, RealmCrypto::AesOnly);
        Lab::get().configureRealms(kRealm, 5, {});
        // The desktop's temporary default may still name another realm's
        // profile from an earlier test: back to the registry's.
        k5CtxSetAsTmpDefault(nullptr);
        std::ofstream(dir_ / "pw") << KdcRealm::password() << "\n";
        kvk("kdestroy"); // the default cache may hold another realm's tickets
    }
    TempDir dir_{"kv-kvkopt"};
};

TEST_F(KvkOptions, LifetimesFlagsRenewalAndTheListsOptions)
{
    Out r = kvk("kinit -l 1h -r 2d -f -P --password-file - < " + (dir_ / "pw"));
    ASSERT_EQ(r.status, 0) << r.text;
    r = kvk("klist -f -e");
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(has(r, "[FRIA]") || has(r, "[FRI]")) << r.text; // forwardable, renewable, initial
    EXPECT_TRUE(has(r, "renew until")) << r.text;
    EXPECT_TRUE(has(r, "Etype (skey, tkt): aes256-cts-hmac-sha1-96, aes256-cts-hmac-sha1-96")) << r.text;
    EXPECT_EQ(kvk("klist -s").status, 0);
    EXPECT_EQ(kvk("klist -s").text, "");

    r = kvk("kvno host/localhost@" + std::string(kRealm));
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(has(r, "kvno = 1, etype aes256-cts-hmac-sha1-96")) << r.text;
    r = kvk("klist -v");
    EXPECT_TRUE(has(r, "Ticket etype: aes256-cts-hmac-sha1-96, kvno 1")) << r.text;
    EXPECT_TRUE(has(r, "Ticket flags: FRIA") || has(r, "Ticket flags: FRI")) << r.text;

    r = kvk("kinit -R");
    ASSERT_EQ(r.status, 0) << r.text;
    r = kvk("klist");
    EXPECT_TRUE(has(r, std::string("krbtgt/") + kRealm)) << r.text;
    EXPECT_FALSE(has(r, "host/localhost")) << r.text; // the renewed ticket replaced the cache

    ASSERT_EQ(kvk("kdestroy").status, 0);
    r = kvk("klist -s");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.text, "");
    // Not renewable: -R is refused by name.
    ASSERT_EQ(kvk("kinit --password-file " + (dir_ / "pw")).status, 0);
    r = kvk("kinit -R");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r, "cannot renew")) << r.text;
}

TEST_F(KvkOptions, AStandardCacheNamedWithDashCOrKrb5ccname)
{
    const std::string file = dir_ / "std.cc";
    Out r = kvk("kinit -c FILE:" + file + " --password-file " + (dir_ / "pw"));
    ASSERT_EQ(r.status, 0) << r.text;
    const std::string peer = "KRB5_CONFIG=" + Lab::get().realm(kRealm).krb5Conf() + " ";
    std::string out;
    EXPECT_EQ(runProgram({"bash", "-c", peer + "klist -s -c FILE:" + file}, &out), 0);
    const std::string other = dir_ / "env.cc";
    r = kvk("kinit --password-file " + (dir_ / "pw") + " ; true");
    ASSERT_EQ(runProgram({"bash", "-c", "KRB5CCNAME=" + other + " " + binaryDir() + "/tools/kvk/kvk kinit --password-file " +
                                            (dir_ / "pw")}),
              0);
    EXPECT_EQ(runProgram({"bash", "-c", peer + "klist -s -c FILE:" + other}, &out), 0);
}

TEST_F(KvkOptions, HelpVersionAndMistakes)
{
    Out r = kvk("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r, "kvk (Kavtec) library ")) << r.text;
    r = kvk("frobnicate");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r, "unknown command frobnicate")) << r.text;
    struct Case {
        const char *args, *words;
    } helps[] = {{"kinit --help", "-l LIFETIME"}, {"klist --help", "-s  print nothing"},
                 {"export --help", "usage: kvk export"}, {"import --help", "usage: kvk import"}};
    for (const auto &h : helps) {
        r = kvk(h.args);
        EXPECT_EQ(r.status, 0) << h.args;
        EXPECT_TRUE(has(r, h.words)) << h.args << "\n" << r.text;
    }
    r = kvk("kinit -l soon");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r, "soon: not a duration")) << r.text;
    r = kvk("klist -q");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r, "unknown option -q")) << r.text;
}

} // namespace

namespace {

TEST(KvkMessages, NoKdcAnsweringNamesTheKdcsAsked)
{
    Lab::get().configureKdcs({"127.0.0.1:9", "127.0.0.1:7"}, 3); // ports that answer "unreachable"
    k5CtxSetAsTmpDefault(nullptr);
    TempDir dir("kv-nokdc");
    std::ofstream(dir / "pw") << "secret\n";
    Out r = kvk("kinit alice@TEST.REALM --password-file " + (dir / "pw"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r, "(173)")) << r.text;
    EXPECT_TRUE(has(r, "the KDCs of TEST.REALM asked: 127.0.0.1:9, 127.0.0.1:7")) << r.text;
}

} // namespace
