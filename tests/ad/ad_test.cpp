// kvk against an Active Directory domain controller (Samba's), provisioned
// once for the whole program and run in a network namespace of this
// process: initial tickets whose PAC does not fit a datagram, service
// tickets to a user with a service name and to a computer account, renewal,
// the password change and a policy refusal's text.
//
// Without root (or without network namespaces) every case is skipped with
// the reason.
#include "peers/samba/samba_dc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

using namespace kavtec::test;

namespace {

struct Domain {
    std::string skipped; // why the cases cannot run; empty when they can
    std::unique_ptr<SambaDc> dc;
    std::string oldSkipped; // why the domain at the 2003 level cannot run
    std::unique_ptr<SambaDc> old;
    std::unique_ptr<PrivateEnvironment> env;
    TempDir files{"kv-ad"};
};
Domain *g_domain = nullptr;

// The domains' realms in the machine configuration, with or without weak
// crypto allowed.
void configure(bool allowWeakCrypto = false);

// Runs argv with its output discarded; its exit status, or -1.
int runQuiet(std::vector<std::string> argv)
{
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DomainEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_domain = new Domain;
        if (::geteuid() != 0) {
            g_domain->skipped = "the domain controller needs root for its network namespace";
            return;
        }
        if (!enterNetworkNamespace(&g_domain->skipped))
            return;
        // The two domains are provisioned side by side: each is a few
        // seconds of samba's own tools, most of the program's time. The
        // older one starts after the first, which listens on every address
        // of the loopback that exists when it starts. (A jthread: every
        // early return below waits for it too.)
        std::jthread oldDomain(provisionOldDomain);
        const auto start = std::chrono::steady_clock::now();
        g_domain->dc = std::make_unique<SambaDc>();
        SambaDc &dc = *g_domain->dc;
        if (!dc.ok()) {
            g_domain->skipped = "samba-tool domain provision failed (see " + dc.dir() + "/tool.log)";
            return;
        }
        // alice is in twelve groups: her PAC makes every reply too big for
        // a datagram. bob changes his password. dave signs in with a user
        // principal name of another suffix. websvc has a service name,
        // WS2 is a computer with one (and the password a joined machine
        // sets).
        bool ok = dc.python("db.newuser('alice', 'Alice-Pass1')\n"
                            "db.newuser('bob', 'Bob-Pass1')\n"
                            "db.newuser('websvc', 'Web-Pass1')\n"
                            "db.newuser('dave', 'Dave-Pass1')\n"
                            "import ldb\n"
                            "m = ldb.Message()\n"
                            "m.dn = ldb.Dn(db, 'CN=dave,CN=Users,' + str(db.domain_dn()))\n"
                            "m['upn'] = ldb.MessageElement('dave@corp.example', ldb.FLAG_MOD_REPLACE, "
                            "'userPrincipalName')\n"
                            "db.modify(m)\n"
                            "for i in range(1, 13):\n"
                            "    db.newgroup('staff%d' % i)\n"
                            "    db.add_remove_group_members('staff%d' % i, ['alice'], add_members_operation=True)\n") ==
                      0 &&
                  dc.tool({"spn", "add", "HTTP/web.ad.test", "websvc"}) == 0 &&
                  dc.tool({"computer", "create", "WS2"}) == 0 &&
                  dc.tool({"user", "setpassword", "WS2$", "--newpassword=Ws2-Machine-Pass0"}) == 0 &&
                  dc.tool({"spn", "add", "host/ws2.ad.test", "WS2$"}) == 0;
        const auto provisioned = std::chrono::steady_clock::now();
        if (!ok || !dc.start()) {
            g_domain->skipped = "the domain controller did not come up: " + dc.log();
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        using ms = std::chrono::milliseconds;
        std::printf("domain controller: provisioned with its accounts in %lld ms, answering after %lld ms more\n",
                    (long long)std::chrono::duration_cast<ms>(provisioned - start).count(),
                    (long long)std::chrono::duration_cast<ms>(started - provisioned).count());

        // The environment changes below only once no other thread spawns.
        oldDomain.join();
        startOldDomain();
        g_domain->env = std::make_unique<PrivateEnvironment>();
        std::filesystem::create_directories(g_domain->env->path("caches"));
        configure();
    }
    // OLD.TEST, a domain at the 2003 functional level on 127.0.0.2: its
    // accounts have rc4-hmac keys only.
    static void provisionOldDomain()
    {
        g_domain->old = std::make_unique<SambaDc>(SambaDc::Domain{"OLD.TEST", "OLD", "2003", "127.0.0.2"});
        SambaDc &old = *g_domain->old;
        if (!old.ok() || old.python("db.newuser('olduser', 'Old-Pass1')\n"
                                    "db.newuser('oldsvc', 'Oldsvc-Pass1')\n") != 0 ||
            old.tool({"spn", "add", "HTTP/old.old.test", "oldsvc"}) != 0 ||
            old.tool({"spn", "add", "HTTP/old2.old.test", "oldsvc"}) != 0) {
            g_domain->oldSkipped = "the domain at the 2003 level could not be provisioned (see " + old.dir() + ")";
        }
    }
    static void startOldDomain()
    {
        if (!g_domain->oldSkipped.empty())
            return;
        if (runQuiet({"ip", "addr", "add", "127.0.0.2/8", "dev", "lo"}) != 0) {
            g_domain->oldSkipped = "cannot add 127.0.0.2 to the namespace's loopback (ip addr add)";
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        SambaDc &old = *g_domain->old;
        if (!old.start()) {
            g_domain->oldSkipped = "the domain controller at the 2003 level did not come up: " + old.log();
            return;
        }
        std::printf("domain controller at the 2003 level: answering after %lld ms more\n",
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                     start)
                        .count());
    }

    void TearDown() override
    {
        delete g_domain;
        g_domain = nullptr;
    }
};
[[maybe_unused]] auto *const kDomain = ::testing::AddGlobalTestEnvironment(new DomainEnvironment);

#define NEED_DOMAIN()                                                                                                  \
    do {                                                                                                               \
        if (!g_domain->skipped.empty())                                                                                \
            GTEST_SKIP() << g_domain->skipped;                                                                         \
    } while (0)

void configure(bool allowWeakCrypto)
{
    ConfigSeed seed;
    seed.defaultRealm = SambaDc::kRealm;
    seed.principal = "alice";
    seed.kdcTimeout = 5;
    seed.tgsEncTypes = {18, 17};
    seed.allowWeakCrypto = allowWeakCrypto ? 1 : 0;
    seed.realms = {{SambaDc::kRealm, {"127.0.0.1"}, "127.0.0.1", "kpasswd"}, {"OLD.TEST", {"127.0.0.2"}}};
    seedConfig(seed, g_domain->env->path("caches"));
}

// kvk ARGS with standard error joined to standard output; the exit status.
int kvk(const std::string &args, std::string *out = nullptr)
{
    const std::string command = binaryDir() + "/tools/kvk/kvk " + args + " 2>&1 </dev/null";
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t n;
    while (p && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        text.append(buffer, n);
    const int status = p ? ::pclose(p) : -1;
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A password file of lines (kinit reads the first, kpasswd the first two).
std::string passwords(const std::string &name, std::initializer_list<std::string> lines)
{
    const std::string path = g_domain->files / name;
    std::ofstream f(path);
    for (const auto &l : lines)
        f << l << "\n";
    return path;
}

TEST(ActiveDirectory, AUserInManyGroupsGetsTicketsForAServiceAccountAndAComputer)
{
    NEED_DOMAIN();
    std::string out;
    ASSERT_EQ(kvk("kinit --password-file " + passwords("alice", {"Alice-Pass1"}) +
                      " alice@AD.TEST",
                  &out),
              0)
        << out;
    // The service account also by its account name, as AD users type it.
    for (const char *service : {"HTTP/web.ad.test@AD.TEST", "host/ws2.ad.test@AD.TEST", "websvc"}) {
        EXPECT_EQ(kvk("kvno " + std::string(service), &out), 0) << service << ": " << out;
    }
    ASSERT_EQ(kvk("klist", &out), 0) << out;
    for (const char *name :
         {"krbtgt/AD.TEST@AD.TEST", "HTTP/web.ad.test@AD.TEST", "host/ws2.ad.test@AD.TEST", "websvc@AD.TEST"})
        EXPECT_NE(out.find(name), std::string::npos) << name << " in\n" << out;
}

TEST(ActiveDirectory, ATicketIsRenewedTwice)
{
    NEED_DOMAIN();
    std::string out;
    ASSERT_EQ(kvk("kinit -r 2d --password-file " + passwords("alice", {"Alice-Pass1"}) +
                      " alice@AD.TEST",
                  &out),
              0)
        << out;
    for (int round = 1; round <= 2; ++round)
        EXPECT_EQ(kvk("kinit -R alice@AD.TEST", &out), 0) << "renewal " << round << ": " << out;
    ASSERT_EQ(kvk("klist -f", &out), 0) << out;
    EXPECT_NE(out.find("krbtgt/AD.TEST@AD.TEST"), std::string::npos) << out;
}

TEST(ActiveDirectory, ThePasswordChangesAndAPolicyRefusalSaysWhy)
{
    NEED_DOMAIN();
    std::string out;
    // Too short for the domain's policy (seven characters at least, and
    // three kinds of characters): refused with the rule in words.
    EXPECT_NE(kvk("kpasswd --password-file " + passwords("bob-short", {"Bob-Pass1", "Ab1"}) +
                      " bob@AD.TEST",
                  &out),
              0);
    EXPECT_NE(out.find("at least 7 characters"), std::string::npos) << out;
    EXPECT_EQ(out.find("KDC:"), std::string::npos) << out;

    ASSERT_EQ(kvk("kpasswd --password-file " +
                      passwords("bob-new", {"Bob-Pass1", "Changed-Pass2"}) + " bob@AD.TEST",
                  &out),
              0)
        << out;
    EXPECT_EQ(kvk("kinit --password-file " + passwords("bob-now", {"Changed-Pass2"}) +
                      " bob@AD.TEST",
                  &out),
              0)
        << out;
}

// A user principal name whose suffix is not the realm: an enterprise name
// with canonicalization; the cache and klist show the name the domain
// controller returned.
TEST(ActiveDirectory, AnEnterpriseNameSignsInAndTheCanonicalNameOwnsTheCache)
{
    NEED_DOMAIN();
    std::string out;
    ASSERT_EQ(kvk("kinit -E --password-file " + passwords("dave", {"Dave-Pass1"}) + " dave@corp.example", &out), 0)
        << out;
    ASSERT_EQ(kvk("klist -c " + g_domain->env->path("caches") + "/alice@AD.TEST.cch", &out), 0) << out;
    EXPECT_NE(out.find("dave@AD.TEST"), std::string::npos) << out;
    EXPECT_EQ(out.find("corp.example"), std::string::npos) << out;
    // Without -E the same text names a realm that does not exist.
    EXPECT_NE(kvk("kinit --password-file " + passwords("dave", {"Dave-Pass1"}) + " dave@corp.example", &out), 0);
}

// An account with rc4-hmac keys only: no ticket while the realm does not
// allow weak crypto (the type is not even offered), tickets once it does
// (shown as deprecated), and a cached ticket-granting ticket of that type
// refused by the setting's name when it is off again.
TEST(ActiveDirectory, AnAccountWithOnlyRc4KeysNeedsWeakCryptoAllowed)
{
    NEED_DOMAIN();
    if (!g_domain->oldSkipped.empty())
        GTEST_SKIP() << g_domain->oldSkipped;
    const std::string password = passwords("olduser", {"Old-Pass1"});
    std::string out;
    configure(false);
    EXPECT_NE(kvk("kinit --password-file " + password + " olduser@OLD.TEST", &out), 0);
    EXPECT_NE(out.find("(14)"), std::string::npos) << out;
    EXPECT_NE(out.find("AllowWeakCrypto"), std::string::npos) << out; // the setting that would help, named

    configure(true);
    ASSERT_EQ(kvk("kinit --password-file " + password + " olduser@OLD.TEST", &out), 0) << out;
    EXPECT_EQ(kvk("kvno HTTP/old.old.test@OLD.TEST", &out), 0) << out;
    ASSERT_EQ(kvk("klist -e", &out), 0) << out;
    EXPECT_NE(out.find("rc4-hmac (deprecated)"), std::string::npos) << out;

    configure(false);
    EXPECT_NE(kvk("kvno HTTP/old2.old.test@OLD.TEST", &out), 0);
    EXPECT_NE(out.find("AllowWeakCrypto"), std::string::npos) << out;
}

} // namespace
