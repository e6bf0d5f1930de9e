// The standard credentials cache: tickets kvk exports are listed by the
// peer's klist and used by its kgetcred; a cache the peer's kinit wrote is
// imported; damaged and foreign files are refused with a clear message and
// leave the profile's tickets alone; the StandardCache setting keeps a file
// in step with the active profile.
#include "lab.h"

#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace kavtec::test;

namespace {

constexpr const char *kRealm = "AES.TEST";

struct ShellRun {
    int status;
    std::string output;
};
ShellRun shell(const std::string &command)
{
    ShellRun r;
    r.status = runProgram({"bash", "-c", command + " 2>&1"}, &r.output);
    return r;
}
std::string kvk() { return binaryDir() + "/tools/kvk/kvk "; }

class StandardCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        realm_ = &Lab::get().realm(kRealm, RealmCrypto::AesOnly);
        Lab::get().configureRealms(kRealm, 5, {});
        // The desktop's temporary default may still name another realm's
        // profile from an earlier test: back to the registry's.
        k5CtxSetAsTmpDefault(nullptr);
        std::ofstream(dir_ / "pw") << KdcRealm::password() << "\n";
        peer_ = "KRB5_CONFIG=" + realm_->krb5Conf() + " ";
        ::unsetenv("KRB5CCNAME");
        shell(kvk() + "kdestroy"); // the default cache may hold another realm's tickets
    }
    void TearDown() override { setStandardCache(""); }
    void setStandardCache(const std::string &value)
    {
        std::unique_ptr<kavtec::reg::Store> user;
        ASSERT_EQ(kavtec::reg::Store::open(kavtec::reg::Scope::User, user), kavtec::reg::Status::Ok);
        if (value.empty())
            user->deleteValue(kUserKrb5, "StandardCache");
        else
            ASSERT_EQ(user->setString(kUserKrb5, "StandardCache", value), kavtec::reg::Status::Ok);
    }
    KdcRealm *realm_ = nullptr;
    TempDir dir_{"kv-stdcache"};
    std::string peer_;
};

TEST_F(StandardCache, ExportedTicketsServeThePeersTools)
{
    ASSERT_EQ(shell(kvk() + "kinit --password-file " + (dir_ / "pw")).status, 0);
    const std::string file = dir_ / "exported";
    ShellRun r = shell(kvk() + "export " + file);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    r = shell(peer_ + "klist -c FILE:" + file);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(std::string("alice@") + kRealm), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(std::string("krbtgt/") + kRealm), std::string::npos) << r.output;

    // The peer asks for a service ticket with our ticket-granting ticket.
    r = shell(peer_ + "kgetcred -c FILE:" + file + " host/localhost@" + kRealm);
    ASSERT_EQ(r.status, 0) << r.output;
    r = shell(peer_ + "klist -v -c FILE:" + file);
    EXPECT_NE(r.output.find("host/localhost@"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("aes256-cts-hmac-sha1-96"), std::string::npos) << r.output;
}

// A standard cache named by a relative path with "." and ".." is read
// through a private copy in the temporary folder, which is gone afterwards.
TEST_F(StandardCache, RelativePathIsReadThroughAPrivateCopyThatIsRemoved)
{
    ASSERT_EQ(shell(kvk() + "kinit --password-file " + (dir_ / "pw")).status, 0);
    ASSERT_EQ(shell(kvk() + "export " + (dir_ / "exported")).status, 0);
    ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir_ / "tmp").c_str(), 0700), 0);
    ShellRun r = shell("cd " + dir_.path() + "/sub && TMPDIR=" + (dir_ / "tmp") + " " + kvk() +
                       "klist -c ./..//sub/../exported");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("FILE:" + (dir_ / "exported")), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(std::string("krbtgt/") + kRealm), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp"));
}

// The times in an exported or imported cache are UTC whatever the time
// zone of the programs that handle it: under UTC and under UTC+14, the
// ticket reads (in UTC) as issued now on both sides.
TEST_F(StandardCache, TimesAreUtcUnderAnyTimeZone)
{
    for (const char *zone : {"UTC", "UTC-14"}) {
        SCOPED_TRACE(zone);
        const std::string tz = std::string("TZ=") + zone + " ";
        const std::string file = dir_ / (std::string("exported-") + zone);
        ASSERT_EQ(shell(tz + kvk() + "kinit --password-file " + (dir_ / "pw")).status, 0);
        ShellRun r = shell(tz + kvk() + "export " + file);
        ASSERT_EQ(r.status, 0) << r.output;
        // The issue time the peer reads, less the time now, in seconds.
        r = shell("issued=$(TZ=UTC " + peer_ + "klist -c FILE:" + file +
                  " | awk '/krbtgt/ {print $1, $2, $3, $4; exit}') && echo $(( $(date -u -d \"$issued\" +%s) - $(date +%s) ))");
        ASSERT_EQ(r.status, 0) << r.output;
        const long skew = std::stol(r.output);
        EXPECT_LE(std::labs(skew), 120) << r.output;

        // And back: a cache the peer wrote, imported in this zone, lists
        // (in UTC) the ticket as issued now.
        const std::string peerFile = dir_ / (std::string("peer-") + zone);
        r = shell(peer_ + "kinit --password-file=" + (dir_ / "pw") + " -c FILE:" + peerFile + " alice@" + kRealm);
        ASSERT_EQ(r.status, 0) << r.output;
        r = shell(tz + kvk() + "import FILE:" + peerFile);
        ASSERT_EQ(r.status, 0) << r.output;
        r = shell("issued=$(TZ=UTC " + kvk() + "klist | awk '/krbtgt/ {print $1, $2; exit}') && echo $(( $(date -u -d \"$issued\" +%s) - $(date +%s) ))");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_LE(std::labs(std::stol(r.output)), 120) << r.output;
    }
}

TEST_F(StandardCache, ACacheThePeerWroteIsImported)
{
    const std::string file = dir_ / "peer.cc";
    ShellRun r = shell(peer_ + "kinit --password-file=" + (dir_ / "pw") + " -c FILE:" + file + " alice@" + kRealm);
    ASSERT_EQ(r.status, 0) << r.output;
    r = shell(peer_ + "kgetcred -c FILE:" + file + " host/localhost@" + kRealm);
    ASSERT_EQ(r.status, 0) << r.output;
    r = shell(kvk() + "import FILE:" + file);
    ASSERT_EQ(r.status, 0) << r.output;
    r = shell(kvk() + "klist");
    EXPECT_NE(r.output.find(std::string("krbtgt/") + kRealm + "@" + kRealm), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(std::string("host/localhost@") + kRealm), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("X-CACHECONF"), std::string::npos) << r.output;
    // And the imported ticket-granting ticket gets us a ticket of our own.
    r = shell(kvk() + "kvno host/localhost@" + kRealm);
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(StandardCache, DamagedForeignAndOtherPrincipalsFilesAreRefused)
{
    ASSERT_EQ(shell(kvk() + "kinit --password-file " + (dir_ / "pw")).status, 0);
    const std::string good = dir_ / "good";
    ASSERT_EQ(shell(kvk() + "export " + good).status, 0);
    const auto size = std::filesystem::file_size(good);
    std::filesystem::copy_file(good, dir_ / "cut");
    std::filesystem::resize_file(dir_ / "cut", size - 7);
    std::ofstream(dir_ / "foreign") << "[libdefaults]\n";
    std::ofstream(dir_ / "v2", std::ios::binary) << std::string("\x05\x02\x00\x00", 4);
    const std::string carol = dir_ / "carol.cc";
    ASSERT_EQ(shell(peer_ + "kinit --password-file=" + (dir_ / "pw") + " -c FILE:" + carol + " carol@" + kRealm).status, 0);

    struct Case {
        std::string file, words;
    } cases[] = {
        {dir_ / "cut", "truncated"},
        {dir_ / "foreign", "not a credentials cache file"},
        {dir_ / "v2", "0x0502 is not supported"},
        {dir_ / "missing", "No such file or directory"},
        {carol, "holds the tickets of carol@"},
    };
    for (const auto &c : cases) {
        ShellRun r = shell(kvk() + "import " + c.file);
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_NE(r.output.find(c.words), std::string::npos) << c.file << "\n" << r.output;
        EXPECT_NE(r.output.find(c.file), std::string::npos) << r.output;
    }
    // The profile still has its ticket.
    ShellRun r = shell(kvk() + "klist");
    EXPECT_NE(r.output.find(std::string("krbtgt/") + kRealm), std::string::npos) << r.output;
}

TEST_F(StandardCache, TheSettingKeepsAFileInStepWithTheActiveProfile)
{
    const std::string file = dir_ / "mirror";
    setStandardCache(file);
    Lab::get().configureRealms(kRealm, 5, {});
    k5CtxSetAsTmpDefault(nullptr);
    ASSERT_EQ(shell(kvk() + "kinit --password-file " + (dir_ / "pw")).status, 0);
    ShellRun r = shell(peer_ + "klist -c FILE:" + file);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(std::string("krbtgt/") + kRealm), std::string::npos) << r.output;
    ASSERT_EQ(shell(kvk() + "kvno host/localhost").status, 0);
    r = shell(peer_ + "klist -c FILE:" + file);
    EXPECT_NE(r.output.find("host/localhost@"), std::string::npos) << r.output;
    ASSERT_EQ(shell(kvk() + "kdestroy").status, 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    // Cleared down to its principal (as the manager's Clear leaves it), the
    // profile's cache has no tickets, and neither has the file: it goes.
    ASSERT_EQ(shell(kvk() + "kinit --password-file " + (dir_ / "pw")).status, 0);
    ASSERT_TRUE(std::filesystem::exists(file));
    {
        Context c("alice", kRealm, "default.cch");
        Cache cache(c.ctx);
        ASSERT_EQ(k5ccInitialize(c.ctx, cache.cache), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    // "default" is $KRB5CCNAME when it names a file.
    setStandardCache("default");
    Lab::get().configureRealms(kRealm, 5, {});
    k5CtxSetAsTmpDefault(nullptr);
    const std::string env = dir_ / "from-env";
    ASSERT_EQ(shell("KRB5CCNAME=FILE:" + env + " " + kvk() + "kinit --password-file " + (dir_ / "pw")).status, 0);
    EXPECT_EQ(shell(peer_ + "klist -s -c FILE:" + env).status, 0);
}

// A StandardCache of another kind or a path that is not a full one (set
// with kvreg, say) is said with what to set, and no file of that name is
// written where the program happens to run.
TEST_F(StandardCache, ASettingThatNamesNoFullPathIsSaidAndWritesNothing)
{
    struct Case {
        const char *setting, *says;
    } cases[] = {
        {"KEYRING:persistent:0", "StandardCache names KEYRING:persistent:0, a kind of cache this suite cannot write"},
        {"krb5cc_here", "StandardCache names krb5cc_here, which is not a full path"},
    };
    const std::string work = dir_ / "work";
    std::filesystem::create_directories(work);
    for (const Case &c : cases) {
        setStandardCache(c.setting);
        Lab::get().configureRealms(kRealm, 5, {});
        k5CtxSetAsTmpDefault(nullptr);
        const ShellRun r = shell("cd " + work + " && " + kvk() + "kinit --password-file " + (dir_ / "pw"));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_TRUE(std::filesystem::is_empty(work)) << c.setting;
    }
}

} // namespace
