// kvk as users of other Kerberos programs use it, against the real KDC in
// its default AES configuration: renewal again and again until renew-till,
// options that never carry over to the next kinit, options as getopt takes
// them, standard caches named by FILE:, by a path and by KRB5CCNAME, names
// as typed, and a machine set up from a krb5.conf alone.
#include "lab.h"

#include "tools/kvk/cache_target.h"
#include "tools/kvk/service_name.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kavtec::test;

namespace {

constexpr const char *kRealm = "AES.TEST";

using Out = CommandRun;
Out sh(const std::string &command) { return runShell(command); }
// Callers append the subcommand directly, as in kvk() + "klist", so the text must end with a
// blank.
std::string kvk() { return kvkProgram(); }

// Gives each test the AES realm, a password file and a default cache without tickets from the test
// before. The kvk processes and tgt() meet in default.cch, so a test can run a command and then
// examine the ticket it stored.
class KvkUsage : public ::testing::Test {
protected:
    void SetUp() override
    {
        Lab::get().realm(kRealm, RealmCrypto::AesOnly);
        Lab::get().configureRealms(kRealm, 5, {});
        k5CtxSetAsTmpDefault(nullptr);
        std::ofstream(dir_ / "pw") << KdcRealm::password() << "\n";
        // The status is ignored because there may be no cache to remove yet.
        sh(kvk() + "kdestroy");
    }
    // The ticket-granting ticket of the default cache.
    std::optional<CachedCred> tgt()
    {
        // Reads the cache in this process through the library, which gives flags and times as
        // numbers instead of klist's text. The result is empty if no krbtgt/ entry exists, so
        // callers assert it before use.
        Context c("alice", kRealm, "default.cch");
        for (auto &cred : listCache(c.ctx))
            if (cred.server.rfind("krbtgt/", 0) == 0)
                return cred;
        return std::nullopt;
    }
    // The leading blank lets this be appended straight after another option.
    std::string pw() { return " --password-file " + (dir_ / "pw"); }
    TempDir dir_{"kv-kvkuse"};
};

// Kerberos counts ticket flags from the most significant bit, so renewable, flag 8, is 1 << (31 -
// 8) = 0x00800000. Forwardable, flag 1, is the 0x40000000 used below.
constexpr int32_t kRenewable = 0x00800000;

TEST_F(KvkUsage, ARenewedTicketStaysRenewableUntilItsRenewTill)
{
    ASSERT_EQ(sh(kvk() + "kinit -r 3d -f" + pw()).status, 0);
    const auto first = tgt();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->flags & kRenewable);
    // One renewal would not be enough: a renewed ticket that lost its renewable flag would only
    // fail in the next round.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // No password file is given, so the renewal has to work from the cached ticket alone.
        Out r = sh(kvk() + "kinit -R");
        ASSERT_EQ(r.status, 0) << r.text;
        const auto renewed = tgt();
        ASSERT_TRUE(renewed);
        EXPECT_TRUE(renewed->flags & kRenewable);
        EXPECT_TRUE(renewed->flags & 0x40000000) << "forwardable kept";
        // Renewing may move the end time but not the final limit, so this is compared with the
        // first ticket and not with the previous round.
        EXPECT_EQ(renewed->times.renew_till, first->times.renew_till);
        // Equality is allowed because the renewal can follow the first kinit within the same
        // second.
        EXPECT_GE(renewed->times.endtime, first->times.endtime);
    }
}

TEST_F(KvkUsage, EachKinitStartsFromTheConfiguredOptions)
{
    // Sets a short life, renewable and forwardable at once, so that the plain kinit below can show
    // each of them leaking.
    ASSERT_EQ(sh(kvk() + "kinit -l 9m -r 2d -f" + pw()).status, 0);
    auto t = tgt();
    ASSERT_TRUE(t);
    EXPECT_LE(t->times.endtime - t->times.authtime, 9 * 60);
    ASSERT_EQ(sh(kvk() + "kinit" + pw()).status, 0);
    t = tgt();
    ASSERT_TRUE(t);
    // A lifetime carried over would be at most 540 seconds, far below the 3600 required here. The
    // configured lifetime must therefore stay above one hour.
    EXPECT_GT(t->times.endtime - t->times.authtime, 60 * 60) << "the 9 minutes carried over";
    EXPECT_FALSE(t->flags & kRenewable) << "-r carried over";
    EXPECT_FALSE(t->flags & 0x40000000) << "-f carried over";
}

TEST_F(KvkUsage, OptionsAsGetoptTakesThem)
{
    // Covers a value joined to its option (-l10h), grouped letters (-fP), both forms of a long
    // option and "--" before the principal. Mistakes in the command line end with 2. The order
    // matters: klist -fe lists the tickets left by the kinit cases above it.
    struct Case {
        std::string arguments;
        int status;
        const char *says;
    } cases[] = {
        {"kinit -l10h -fP --password-file=" + (dir_ / "pw"), 0, ""},
        {"kinit --password-file " + (dir_ / "pw") + " -- alice", 0, ""},
        {"kinit alice -l 1h" + pw(), 0, ""}, // options after the principal
        {"klist -fe", 0, "Etype (skey, tkt)"},
        {"klist -q", 2, "unknown option -q"},
        {"klist --frobnicate", 2, "unknown option --frobnicate"},
        {"kinit -l", 2, "-l needs a value"},
        {"kvno --help", 0, "usage: kvk kvno"},
        {"kdestroy --help", 0, "usage: kvk kdestroy"},
        {"kpasswd --help", 0, "usage: kvk kpasswd"},
    };
    for (const auto &c : cases) {
        Out r = sh(kvk() + c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.text;
        EXPECT_TRUE(has(r, c.says)) << c.arguments << "\n" << r.text;
    }
}

TEST_F(KvkUsage, TheListShowsSecondsInColumnsUnderTheirHeadings)
{
    ASSERT_EQ(sh(kvk() + "kinit" + pw()).status, 0);
    Out r = sh(kvk() + "klist");
    ASSERT_EQ(r.status, 0) << r.text;
    std::istringstream lines(r.text);
    std::string header, line;
    // Skips the lines above the table. If the heading never appears, the stream is at its end and
    // the next getline fails the test.
    while (std::getline(lines, header) && header.rfind("Issued", 0) != 0) {
    }
    ASSERT_TRUE(std::getline(lines, line)) << r.text;
    // "2027-01-02 08:16:53  2027-01-02 16:16:53  krbtgt/..."
    EXPECT_EQ(line.find("  ") + 2, header.find("Expires")) << r.text;
    // A time takes 19 characters and the gap 2, so the second column starts at 21 and the third at
    // 21 + 19 + 2 = 42. Searching from the right finds the last gap, as the ticket's name has no
    // double blank.
    EXPECT_EQ(line.rfind("  ") + 2, header.find("Principal")) << r.text;
    // Position 13 holds the colon after the hours and 16 the one after the minutes, which is there
    // only if seconds are shown.
    EXPECT_EQ(line[16], ':') << r.text;
}

TEST_F(KvkUsage, StandardCachesByPrefixByPathAndByKrb5ccname)
{
    const std::string file = dir_ / "peer.cc";
    // A prefix that makes the other Kerberos programs on the PATH use the test realm's krb5.conf.
    const std::string peer = "KRB5_CONFIG=" + Lab::get().realm(kRealm).krb5Conf() + " ";
    ASSERT_EQ(sh(peer + "kinit --password-file=" + (dir_ / "pw") + " -c FILE:" + file + " alice@" + kRealm).status, 0);
    for (const std::string &how : {"-c FILE:" + file, "-c " + file, "KRB5CCNAME=" + file}) {
        SCOPED_TRACE(how);
        // The variable has to stand before the program and the option after the subcommand:
        // "KRB5CCNAME=file kvk klist" but "kvk klist -c file".
        const bool env = how.rfind("KRB5CCNAME", 0) == 0;
        const std::string before = env ? how + " " + kvk() : kvk();
        const std::string after = env ? "" : " " + how;
        Out r = sh(before + "klist" + after);
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_TRUE(has(r, "Credentials cache: FILE:" + file)) << r.text;
        EXPECT_TRUE(has(r, std::string("krbtgt/") + kRealm + "@" + kRealm)) << r.text;
    }
    // A service ticket goes into the standard cache, where the peer sees it.
    Out r = sh(kvk() + "kvno -c " + file + " host/localhost");
    ASSERT_EQ(r.status, 0) << r.text;
    r = sh(peer + "klist -c FILE:" + file);
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(has(r, "host/localhost@")) << r.text;
    // Our own format at a path is read as well.
    ASSERT_EQ(sh(kvk() + "kinit" + pw()).status, 0);
    // A path alone does not tell the format: the same -c option that read the standard cache above
    // must also read this one.
    r = sh(kvk() + "klist -c " + Lab::get().cacheDir() + "/default.cch");
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(has(r, "Principal: alice@")) << r.text;
    // And removed.
    r = sh("KRB5CCNAME=FILE:" + file + " " + kvk() + "kdestroy");
    // Only the cache named by the variable may go. The default cache must survive, since the last
    // check of this test lists alice from it.
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_FALSE(std::filesystem::exists(file));
    r = sh(kvk() + "klist -c " + file);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r, "no credentials cache found (FILE:" + file + ")")) << r.text;
    // Asking for an unusable kind with -c is an error, while the same kind in the environment
    // below only brings a notice and the profile's cache.
    r = sh(kvk() + "klist -c KEYRING:persistent");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r, "names a KEYRING cache, which kvk cannot use")) << r.text;
    // A session's KRB5CCNAME of another kind leaves kvk on the profile's cache.
    r = sh("KRB5CCNAME=KEYRING:persistent:0 " + kvk() + "klist");
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(has(r, "using the current profile's")) << r.text;
    EXPECT_TRUE(has(r, "Principal: alice@")) << r.text;
}

// kinit replacing the cache while three listers read it, as `watch klist`
// or a panel applet do: every kinit lands and no lister meets a busy cache;
// then four kinits at once with some killed on the way leave a cache that
// reads whole and holds a ticket-granting ticket.
TEST_F(KvkUsage, ProcessesOnOneCacheTakeTurns)
{
    // Fills the cache first, so that the listers have something to read from their first pass.
    ASSERT_EQ(sh(kvk() + "kinit" + pw()).status, 0);
    const std::string errors = dir_ / "errors";
    // Three background loops list until the file "done" appears, while 25 kinits run in the
    // foreground and count their failures. Touching "done" ends the loops and "wait" collects
    // them, so the error file is complete when the script returns. It is opened for appending
    // because all of them write to it.
    const std::string script =
        "errs=" + errors + "; for r in 1 2 3; do ( while [ ! -e " + (dir_ / "done") + " ]; do " + kvk() +
        "klist >/dev/null 2>>$errs; done ) & done; fails=0; for i in $(seq 25); do " + kvk() + "kinit" + pw() +
        " 2>>$errs || fails=$((fails+1)); done; touch " + (dir_ / "done") + "; wait; echo kinit-failures=$fails";
    Out r = sh(script);
    EXPECT_TRUE(has(r, "kinit-failures=0")) << r.text;
    std::ostringstream in;
    in << std::ifstream(errors).rdbuf();
    const std::string said = in.str();
    // 183 is the number in "Can't open credentials cache (183)", the message a lister would give
    // if it could not open the cache during a replacement.
    EXPECT_EQ(said.find("(183)"), std::string::npos) << said;

    // Four loops start six kinits each. In about half the rounds the process is killed after 0.00
    // to 0.08 seconds, and kill -9 leaves it no chance to tidy up. The last kinit runs after all
    // loops have ended and its status is the script's, so a leftover lock or half-written file
    // would show there.
    const std::string kills =
        "for w in 1 2 3 4; do ( for i in $(seq 6); do " + kvk() + "kinit" + pw() +
        " & p=$!; [ $((RANDOM % 2)) = 0 ] && sleep 0.0$((RANDOM % 9)) && kill -9 $p 2>/dev/null; wait $p; done ) "
        "2>/dev/null & done; wait; " + kvk() + "kinit" + pw();
    r = sh(kills);
    EXPECT_EQ(r.status, 0) << r.text;
    r = sh(kvk() + "klist");
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(has(r, std::string("krbtgt/") + kRealm)) << r.text;
    EXPECT_EQ(sh(kvk() + "klist -s").status, 0);
}

TEST_F(KvkUsage, AnotherPrincipalsTicketsSayWhereTheyWent)
{
    Out r = sh(kvk() + "kinit alice" + pw());
    ASSERT_EQ(r.status, 0) << r.text;
    // The profile's own principal gets no message, so the notice checked below must come from the
    // change of principal.
    EXPECT_EQ(r.text, "");
    r = sh(kvk() + "kinit carol" + pw());
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(has(r, std::string("the tickets of carol@") + kRealm + " are in the current profile's cache " +
                           Lab::get().cacheDir() + "/default.cch (the profile of alice@" + kRealm + ")"))
        << r.text;
    // Carol's tickets have replaced alice's in the one cache, although the profile is still
    // alice's.
    EXPECT_TRUE(has(sh(kvk() + "klist"), std::string("Principal: carol@") + kRealm));
}

TEST_F(KvkUsage, AddresslessTicketsByTheSettingOrByTheOption)
{
    const std::string kvreg = binaryDir() + "/platform/kvreg/kvreg ";
    // Single quotes keep bash from consuming the backslashes of the registry path.
    const std::string defaults = "'HKLM\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\DEFAULTS' ";
    // The option beats the setting in both directions: -A gives addressless tickets against a
    // setting of 0, and -a gives tickets with addresses against a setting of 1.
    struct Case {
        const char *setting; // AddresslessTickets, or "" for none
        const char *option;
        bool addressless;
    } cases[] = {
        {"", "", false},  {"", " -A", true},  {"1", "", true},
        {"1", " -a", false}, {"0", "", false}, {"0", " -A", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.setting) + c.option);
        // The registry keeps the value from one case to the next, so a case without a setting must
        // delete it first.
        if (*c.setting)
            ASSERT_EQ(sh(kvreg + "set " + defaults + "AddresslessTickets --type dword " + c.setting).status, 0);
        else
            sh(kvreg + "delete " + defaults + "AddresslessTickets");
        ASSERT_EQ(sh(kvk() + "kinit" + c.option + pw()).status, 0);
        Out r = sh(kvk() + "klist -v");
        EXPECT_EQ(has(r, "Addresses: addressless"), c.addressless) << r.text;
    }
    // The registry outlives this test, and a value left behind would change the tickets of later
    // ones.
    sh(kvreg + "delete " + defaults + "AddresslessTickets");
}

// A path names a cache by its absolute, lexically normal form; a file that
// is not there is the standard kind, a plain name one of the suite's.
TEST(KvkCacheTarget, PathsAreMadeAbsoluteAndNormal)
{
    // With a null buffer glibc allocates the result itself, so it is freed below once it has been
    // copied.
    char *cwd = ::getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    const std::string here = cwd;
    std::free(cwd);
    // For /a/b this is /a. For a folder directly under the root it is empty, and "/c.cch" added to
    // it is still the right path.
    const std::string up = here.substr(0, here.rfind('/'));
    // Normalizing works on the text alone, so the folders need not exist. A ".." at the root stays
    // at the root, and a slash at the end is kept.
    const struct {
        const char *option;
        std::string name;
    } cases[] = {
        {"FILE:/tmp/a.cch", "/tmp/a.cch"},
        {"/tmp//x/./y/../a.cch", "/tmp/x/a.cch"},
        {"/../../tmp/a.cch", "/tmp/a.cch"},
        {"FILE:rel/a.cch", here + "/rel/a.cch"},
        {"./rel/../b.cch", here + "/b.cch"},
        {"../c.cch", (up.empty() ? "" : up) + "/c.cch"},
        {"/tmp/dir/", "/tmp/dir/"},
        {"/tmp/dir/..", "/tmp/"},
        {"/", "/"},
    };
    for (const auto &c : cases) {
        const auto t = kvk::resolveCacheTarget("klist", c.option);
        ASSERT_TRUE(t.has_value()) << c.option;
        EXPECT_EQ(t->name, c.name) << c.option;
    }
    // Resolving does not fail on a missing file or folder; that is left to the command that opens
    // the cache.
    const auto missing = kvk::resolveCacheTarget("klist", "/nonexistent-dir/a.cch");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->kind, kvk::CacheTarget::Kind::Standard);
    const auto plain = kvk::resolveCacheTarget("klist", "alice.cch");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->kind, kvk::CacheTarget::Kind::Suite);
    EXPECT_EQ(plain->name, "alice.cch");
}

// A cache that stayed busy is named with the process that holds it.
TEST(KvkBusyCache, TheHolderIsNamedWithItsProcess)
{
    TempDir dir("kv-busy");
    const std::string file = dir / "held.cch";
    std::ofstream(file) << "x";
    EXPECT_EQ(kvk::busyCacheNote(file), "");
    // Two pipes order the processes: over "ready" the child reports its lock, over "release" the
    // parent lets it go.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The child opens the file itself after the fork, because a flock lock belongs to the open
        // file and a descriptor shared with the parent would share the lock too.
        const int fd = ::open(file.c_str(), O_RDWR);
        // If opening or locking fails the child sends 'n', so the parent fails its check instead
        // of waiting for a report that never comes.
        char c = ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        // The read blocks with the lock held until the parent writes. The child then leaves by
        // _exit, so it runs neither the remaining tests nor the destructor of its copy of dir.
        if (::write(ready[1], &c, 1) != 1 || ::read(release[0], &c, 1) < 0)
            ::_exit(1);
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has reported, so the note is not requested before the lock is held.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    const std::string note = kvk::busyCacheNote(file);
    EXPECT_EQ(note.rfind("FILE:" + file + " is held by process " + std::to_string(holder) + " (", 0), 0u) << note;
    EXPECT_NE(note.find("which is changing it"), std::string::npos) << note;
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    ::waitpid(holder, nullptr, 0);
    // The child's exit releases the lock, so this must follow the waitpid above, or the file could
    // still be held.
    EXPECT_EQ(kvk::busyCacheNote(file), "");
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

TEST(KvkNames, TheRealmOfANameAsTyped)
{
    // Stands in for the host-to-realm mapping, so no configuration is needed. An empty result
    // means the host has no mapping, and the default realm is then used.
    const auto map = [](const std::string &host) -> std::string {
        if (host == "www.my.realm" || host == "db.lab.example.org")
            return host == "www.my.realm" ? "MY.REALM" : "LAB.EXAMPLE.ORG";
        return {};
    };
    // A realm typed after @ wins over the mapping. Without one, the host of a two-part name is
    // looked up, but a name of three parts gets the default realm even if its second part is a
    // mapped host. A backslash makes the next character part of the name: odd\@name@R is the
    // component odd@name in realm R.
    struct Case {
        const char *typed;
        std::vector<std::string> components;
        const char *realm;
    } cases[] = {
        {"krbtgt/MY.REALM", {"krbtgt", "MY.REALM"}, "DEFAULT.REALM"},
        {"host/127.0.0.1", {"host", "127.0.0.1"}, "DEFAULT.REALM"},
        {"HTTP/www.my.realm", {"HTTP", "www.my.realm"}, "MY.REALM"},
        {"host/db.lab.example.org", {"host", "db.lab.example.org"}, "LAB.EXAMPLE.ORG"},
        {"host/unmapped.example.net", {"host", "unmapped.example.net"}, "DEFAULT.REALM"},
        {"bob", {"bob"}, "DEFAULT.REALM"},
        {"bob@OTHER.REALM", {"bob"}, "OTHER.REALM"},
        {"HTTP/www.my.realm@ELSEWHERE", {"HTTP", "www.my.realm"}, "ELSEWHERE"},
        {"a/www.my.realm/c", {"a", "www.my.realm", "c"}, "DEFAULT.REALM"},
        {"odd\\@name@R", {"odd@name"}, "R"},
        {"with\\/slash", {"with/slash"}, "DEFAULT.REALM"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        std::string why;
        const auto name = kvk::splitTypedName(c.typed, &why);
        ASSERT_TRUE(name) << why;
        EXPECT_EQ(name->components, c.components);
        EXPECT_EQ(kvk::realmOfTypedName(*name, "DEFAULT.REALM", map), c.realm);
    }
    // An empty name, an empty part in the middle or at the end, and an empty realm after @ are
    // refused, each with a reason the user can be shown.
    for (const char *bad : {"", "a//b", "host/", "bob@"}) {
        std::string why;
        EXPECT_FALSE(kvk::splitTypedName(bad, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST_F(KvkUsage, NamesAsTypedReachTheKdc)
{
    ASSERT_EQ(sh(kvk() + "kinit" + pw()).status, 0);
    Out r = sh(kvk() + "kvno krbtgt/" + kRealm);
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(has(r, std::string("krbtgt/") + kRealm + "@" + kRealm + ": kvno")) << r.text;
    r = sh(kvk() + "kvno host/127.0.0.1");
    // The request is meant to fail, but the message must show the full name, which proves that the
    // address was placed in the default realm.
    EXPECT_EQ(r.status, 1) << r.text;
    EXPECT_TRUE(has(r, std::string("host/127.0.0.1@") + kRealm)) << r.text;
    r = sh(kvk() + "kvno carol");
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(has(r, std::string("carol@") + kRealm + ": kvno = 1")) << r.text;
}

} // namespace
