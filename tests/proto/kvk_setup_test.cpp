// A machine set up from a krb5.conf alone, as a new user does it: on a
// machine without any configuration, kvk's help and version work silently,
// a command that needs the configuration says once what is missing and how
// to make it, "kvk config import" makes the machine configuration from the
// template with the file's realms (an includedir of *.conf files followed),
// and kinit and kpasswd then work against the real KDC and kpasswdd.
#include "peers/kdc/kpasswdd.h"
#include "lab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

using namespace kavtec::test;

namespace {

constexpr const char *kRealm = "SETUP.TEST";

struct Out {
    int status;
    std::string text;
};

// kvk and kvreg on a machine of their own: empty registry folders.
class FreshMachine : public ::testing::Test {
protected:
    Out run(const std::string &command)
    {
        const std::string env = "env KAVTEC_MACHINE_DIR=" + (dir_ / "machine") + " KAVTEC_USER_DIR=" +
                                (dir_ / "user") + " XDG_RUNTIME_DIR=" + (dir_ / "run") + " HOME=" + (dir_ / "home") +
                                " KRB5CCNAME= ";
        Out o;
        o.status = runProgram({"bash", "-c", env + command + " 2>&1 </dev/null"}, &o.text);
        return o;
    }
    std::string kvk() { return binaryDir() + "/tools/kvk/kvk "; }
    std::string kvreg() { return binaryDir() + "/platform/kvreg/kvreg "; }
    void SetUp() override
    {
        for (const char *sub : {"run", "home"})
            std::filesystem::create_directories(dir_ / sub);
        ::chmod((dir_ / "run").c_str(), 0700);
    }
    TempDir dir_{"kv-fresh"};
};

bool has(const Out &o, const std::string &words) { return o.text.find(words) != std::string::npos; }

TEST_F(FreshMachine, HelpAndVersionAreSilentAndACommandSaysOnceWhatSetsItUp)
{
    for (const char *args : {"--help", "--version", "kinit --help", "klist --help", "kvno --help",
                             "kdestroy --help", "kpasswd --help", "config --help"}) {
        Out o = run(kvk() + args);
        EXPECT_EQ(o.status, 0) << args << "\n" << o.text;
        EXPECT_FALSE(has(o, "configur") && !has(o, "usage") && std::string(args) != "config --help")
            << args << "\n" << o.text;
        EXPECT_FALSE(has(o, "has not been configured properly")) << args << "\n" << o.text;
    }
    Out o = run(kvk() + "klist");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.text, "kvk klist: this machine has no Kerberos configuration yet (" + (dir_ / "machine") +
                          "/registry.db); set it up from a krb5.conf with: kvk config import /etc/krb5.conf\n");
}

TEST_F(FreshMachine, AKrb5ConfWithAnIncludedirSetsTheMachineUpForKinitAndKpasswd)
{
    KdcRealm &realm = Lab::get().realm(kRealm, RealmCrypto::AesOnly);
    Kpasswdd kpasswdd(realm);
    ASSERT_GT(kpasswdd.pid, 0);
    std::filesystem::create_directories(dir_ / "krb5.conf.d");
    std::ofstream(dir_ / "krb5.conf") << "[libdefaults]\n    default_realm = " << kRealm
                                      << "\n    default_ccache_name = FILE:" << (dir_ / "krb5cc_%{uid}")
                                      << "\nincludedir " << (dir_ / "krb5.conf.d") << "\n";
    std::ofstream(dir_ / "krb5.conf.d/setup.conf")
        << "[realms]\n    " << kRealm << " = {\n        kdc = " << realm.kdcAddress()
        << "\n        kpasswd_server = " << kpasswdd.address() << "\n    }\n";
    std::ofstream(dir_ / "krb5.conf.d/setup.conf~") << "[realms]\n    BACKUP.TEST = { kdc = nowhere }\n";
    std::ofstream(dir_ / "krb5.conf.d/other.conf.rpmsave") << "not read\n";

    // A user who may not write it is told plainly, with the command to run
    // (uid 65534, where it may run the program from this build).
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    ::chmod(dir_.path().c_str(), 0755);
    ASSERT_TRUE(std::filesystem::create_directories(dir_ / "machine"));
    ::chmod((dir_ / "machine").c_str(), 0555);
    Out o{};
    if (::geteuid() == 0 && run(asNobody + kvk() + "--version").status == 0) {
        o = run(asNobody + kvk() + "config import " + (dir_ / "krb5.conf"));
        EXPECT_EQ(o.status, 1) << o.text;
        EXPECT_TRUE(has(o, "this user may not write the machine configuration")) << o.text;
        EXPECT_TRUE(has(o, "which does not exist yet")) << o.text;
        EXPECT_TRUE(has(o, "sudo kvk config import " + (dir_ / "krb5.conf"))) << o.text;
    } else {
        std::printf("not checked: a user who may not write the machine configuration (needs root, and uid 65534 "
                    "able to run %s)\n", kvk().c_str());
    }
    ::chmod((dir_ / "machine").c_str(), 0755);
    ::chmod(dir_.path().c_str(), 0700);

    o = run(kvk() + "config import " + (dir_ / "krb5.conf"));
    ASSERT_EQ(o.status, 0) << o.text;
    EXPECT_TRUE(has(o, "a new machine configuration from the template")) << o.text;
    EXPECT_TRUE(has(o, "setup.conf~ is skipped")) << o.text;
    EXPECT_TRUE(has(o, "other.conf.rpmsave is skipped")) << o.text;
    EXPECT_FALSE(has(o, "BACKUP.TEST")) << o.text;
    EXPECT_TRUE(has(o, "password changes kpasswd at " + kpasswdd.address())) << o.text;
    // The template's defaults, none of its placeholders.
    Out exported = run(kvreg() + "export 'HKLM\\SOFTWARE\\Lumetra\\KAVTEC'");
    EXPECT_TRUE(has(exported, "\"TGSEncTypes\"=hex:12,11,03,01")) << exported.text;
    EXPECT_TRUE(has(exported, "\"AddresslessTickets\"=dword:00000001")) << exported.text;
    EXPECT_TRUE(has(exported, "\"DefRealm\"=\"" + std::string(kRealm) + "\"")) << exported.text;
    EXPECT_FALSE(has(exported, "EXAMPLE")) << exported.text;
    EXPECT_FALSE(has(exported, "example")) << exported.text;

    // No principal of this user yet, and no terminal to ask on: one line
    // that says what to set.
    o = run("setsid " + kvk() + "klist");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has(o, "set DefPrincipal, DefRealm and DefCacheName")) << o.text;
    EXPECT_FALSE(has(o, "restart")) << o.text;
    EXPECT_EQ(std::count(o.text.begin(), o.text.end(), '\n'), 1) << o.text;

    for (const auto &[name, value] : std::vector<std::pair<std::string, std::string>>{
             {"DefPrincipal", "carol"}, {"DefRealm", kRealm}, {"DefCacheName", "carol.cch"}})
        ASSERT_EQ(run(kvreg() + "set 'HKCU\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5' " + name + " " + value).status, 0);
    o = run(kvk() + "config show");
    EXPECT_TRUE(has(o, "password changes: kpasswd at " + kpasswdd.address())) << o.text;

    std::ofstream(dir_ / "pw") << KdcRealm::password() << "\n";
    o = run(kvk() + "kinit --password-file " + (dir_ / "pw"));
    ASSERT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(run(kvk() + "klist -s").status, 0);
    EXPECT_TRUE(has(run(kvk() + "klist -v"), "Addresses: addressless"));
    // The template keeps the standard cache in step, where krb5.conf says.
    const std::string standard = dir_ / ("krb5cc_" + std::to_string(::getuid()));
    EXPECT_TRUE(std::filesystem::exists(standard)) << "the first kinit writes " << standard << ": " << o.text;
    std::ofstream(dir_ / "change") << KdcRealm::password() << "\nSetupNew-42\n";
    std::ofstream(dir_ / "back") << "SetupNew-42\n" << KdcRealm::password() << "\n";
    o = run(kvk() + "kpasswd --password-file " + (dir_ / "change"));
    EXPECT_EQ(o.status, 0) << o.text;
    EXPECT_TRUE(has(o, "Password changed")) << o.text;
    std::ofstream(dir_ / "newpw") << "SetupNew-42\n";
    EXPECT_EQ(run(kvk() + "kinit --password-file " + (dir_ / "newpw")).status, 0);
    EXPECT_EQ(run(kvk() + "kpasswd --password-file " + (dir_ / "back")).status, 0); // as the realm was
}

TEST_F(FreshMachine, AnIncludeOfADeviceOrAHugeFileIsRefused)
{
    std::ofstream(dir_ / "zero.conf") << "include /dev/zero\n";
    Out o = run(kvk() + "config import " + (dir_ / "zero.conf"));
    EXPECT_EQ(o.status, 1) << o.text;
    EXPECT_TRUE(has(o, "/dev/zero: refused, it is not a regular file")) << o.text;
    {
        std::ofstream huge(dir_ / "huge.conf");
        huge << "[libdefaults]\n";
        const std::string comment = "# " + std::string(1000, 'x') + "\n";
        for (int i = 0; i < 1100; ++i)
            huge << comment;
    }
    std::ofstream(dir_ / "big.conf") << "include " << (dir_ / "huge.conf") << "\n";
    o = run(kvk() + "config import " + (dir_ / "big.conf"));
    EXPECT_EQ(o.status, 1) << o.text;
    EXPECT_TRUE(has(o, "huge.conf: refused, it is larger than 1024 KiB")) << o.text;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "machine/registry.db") &&
                 has(run(kvreg() + "export 'HKLM\\SOFTWARE\\Lumetra\\KAVTEC'"), "KRB5"));
}

} // namespace
