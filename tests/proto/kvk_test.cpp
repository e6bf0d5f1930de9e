// The kvk command as a user runs it: separate processes on the default
// context of the configuration, against the real KDC.
#include "lab.h"
#include "terminal_session.h"
#include "peers/relay/udp_relay.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

using namespace kavtec::test;

namespace {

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

TEST(Kvk, KinitKvnoKlistKdestroyOnTheDefaultContext)
{
    Lab::get().realm("TEST.REALM");
    Lab::get().configureRealms("TEST.REALM");
    TempDir dir("kv-kvk");
    std::ofstream(dir / "good") << KdcRealm::password() << "\nsecond line ignored\n";
    std::ofstream(dir / "bad") << "wrong\n";

    KvkRun r = kvk("kinit --password-file " + (dir / "good"));
    ASSERT_EQ(r.status, 0) << r.output;
    r = kvk("kvno host/localhost");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("host/localhost@TEST.REALM"), std::string::npos) << r.output;
    r = kvk("kvno carol"); // one part: a user's principal of the default realm
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("carol@TEST.REALM: kvno = 1"), std::string::npos) << r.output;

    r = kvk("klist");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char *expected : {"Principal: alice@TEST.REALM", "krbtgt/TEST.REALM@TEST.REALM",
                                 "host/localhost@TEST.REALM", "default.cch"})
        EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;

    // Failures show the library's text and end with a non-zero status.
    r = kvk("kinit alice@TEST.REALM --password-file " + (dir / "bad"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("Wrong password"), std::string::npos) << r.output;
    r = kvk("kinit carol --password-file " + (dir / "bad"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("(24)"), std::string::npos) << r.output;

    r = kvk("kdestroy");
    EXPECT_EQ(r.status, 0) << r.output;
    r = kvk("klist");
    EXPECT_NE(r.status, 0) << r.output;
    // A listing makes no file, and a link at the cache's name is refused.
    const std::string cache = Lab::get().cacheDir() + "/default.cch";
    EXPECT_FALSE(std::filesystem::exists(cache));
    ASSERT_EQ(::symlink((dir / "good").c_str(), cache.c_str()), 0);
    r = kvk("klist");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Can't open credentials cache (183)"), std::string::npos) << r.output;
    ::unlink(cache.c_str());

    EXPECT_EQ(kvk("--help").status, 0);
    EXPECT_NE(kvk("frobnicate").status, 0);
}

// Texts that came from the network reach the terminal escaped: a KDC's
// error text and the names of cached tickets.
TEST(Kvk, NetworkTextsReachTheTerminalEscaped)
{
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    UdpRelay relay(realm.port());
    const std::string hostile = "\x1b[2J\x1b]0;owned\x07\r$ rm -rf ~";
    relay.setHook([&](UdpRelay::Direction dir, std::vector<uint8_t> &d) {
        if (dir == UdpRelay::Direction::ToClient)
            addKrbErrorText(d, hostile);
        return UdpRelay::Action::Forward;
    });
    Lab::get().configureKdcs({"127.0.0.1:" + std::to_string(relay.port())});
    TempDir dir("kv-kvk-text");
    std::ofstream(dir / "good") << KdcRealm::password() << "\n";
    KvkRun r = kvk("kinit nobody --password-file " + (dir / "good"));
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.output.find_first_of("\x1b\x07\r"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the KDC said: \\x1b[2J\\x1b]0;owned\\x07\\x0d$ rm -rf ~"), std::string::npos)
        << r.output;

    // A ticket whose server name carries control characters.
    Lab::get().configureRealms("TEST.REALM");
    ASSERT_EQ(kvk("kinit --password-file " + (dir / "good")).status, 0);
    {
        Context c("alice", "TEST.REALM", "default.cch");
        Cache cache(c.ctx);
        Creds cr{};
        ASSERT_EQ(k5BuildPrincipal(&cr.client, 10, "TEST.REALM", "alice", nullptr), 0);
        ASSERT_EQ(k5BuildPrincipal(&cr.server, 10, "TEST.REALM", "host", "\x1b[31mred", nullptr), 0);
        cr.times.endtime = k5osGetLocalTime(nullptr) + 600;
        EXPECT_EQ(k5ccStoreCred(cache.cache, &cr), 0);
        k5FreeCredContents(&cr);
    }
    r = kvk("klist");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("host/\\x1b[31mred@TEST.REALM"), std::string::npos) << r.output;
}

TEST(Kvk, PasswordFileIsReadAsItsFirstLine)
{
    Lab::get().realm("TEST.REALM");
    Lab::get().configureRealms("TEST.REALM");
    TempDir dir("kv-kvk-pw");
    const std::string pw = KdcRealm::password();
    struct Case {
        const char *name;
        std::string contents; // written to the file
        const char *arguments; // after "kinit"; FILE and DIR stand for the file and its folder
        int status;
        const char *says; // part of the output
    } cases[] = {
        {"line ended by CR LF", pw + "\r\nrest\r\n", "--password-file FILE", 0, ""},
        {"no newline at the end", pw, "--password-file=FILE", 0, ""},
        {"empty first line", "\n" + pw + "\n", "--password-file FILE", 1, "password is empty"},
        {"no such file", "", "--password-file FILE.missing", 1, "cannot read"},
        {"a folder", "", "--password-file DIR", 1, "cannot read"},
        {"no file named", "", "--password-file", 2, "needs the name of a file"},
        {"longer than 1024 characters", std::string(1500, 'x') + "\n", "--password-file FILE", 1, "longer than 1024"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / "pw";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.contents;
        std::string arguments = c.arguments;
        if (auto at = arguments.find("FILE"); at != std::string::npos)
            arguments.replace(at, 4, file);
        if (auto at = arguments.find("DIR"); at != std::string::npos)
            arguments.replace(at, 3, dir.path());
        KvkRun r = kvk("kinit " + arguments);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

} // namespace

namespace {

TEST(Kvk, InterruptAtThePasswordPromptGivesTheEchoBack)
{
    Lab::get().realm("TEST.REALM");
    Lab::get().configureRealms("TEST.REALM");
    TerminalSession kvk(binaryDir() + "/tools/kvk/kvk", {"kvk", "kinit"});
    ASSERT_TRUE(kvk.started());
    EXPECT_TRUE(kvk.readUntil("Password for alice@TEST.REALM")) << kvk.shown();
    EXPECT_TRUE(kvk.echoBecomes(false)) << "the password would be shown";
    // Half a password, then Ctrl-C.
    ASSERT_TRUE(kvk.type("sec\x03"));
    const int status = kvk.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(kvk.echoBecomes(true)) << "the terminal was left silent";
}

// A password typed longer than the reader's room is refused as a whole,
// not cut short or grown into.
TEST(Kvk, OverlongPasswordAtThePromptIsRefused)
{
    Lab::get().realm("TEST.REALM");
    Lab::get().configureRealms("TEST.REALM");
    TerminalSession kvk(binaryDir() + "/tools/kvk/kvk", {"kvk", "kinit"});
    ASSERT_TRUE(kvk.started());
    kvk.readUntil("Password for");
    ASSERT_TRUE(kvk.echoBecomes(false));
    ASSERT_TRUE(kvk.type(std::string(1500, 'x') + "\n"));
    kvk.readUntil("longer than");
    EXPECT_EQ(kvk.exitCode(), 1);
    EXPECT_NE(kvk.shown().find("the password is longer than 1024 characters"), std::string::npos) << kvk.shown();
}

} // namespace
