// kvk renew --daemon against a real KDC with short tickets, started from a
// terminal as a user starts it: the command hands the prompt back at once,
// the renewer lives on without the terminal, renews the ticket until its
// renew-till and then ends; ended by a signal it leaves the cache as it was.
#include "lab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <thread>
#include <unistd.h>

using namespace kavtec::test;

namespace {

constexpr const char *kRealm = "AES.TEST";

// The fields of /proc/PID/stat after the command name; empty when the
// process is gone or only a zombie is left of it.
std::vector<std::string> statOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return {};
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;)
        fields.push_back(f);
    if (fields.empty() || fields[0] == "Z" || fields[0] == "X")
        return {};
    return fields;
}
bool alive(pid_t pid) { return !statOf(pid).empty(); }

// Polls until done() holds; false after the bound.
template <class F> bool waitUntil(F done, std::chrono::seconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

class KvkRenewDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        Lab::get().realm(kRealm, RealmCrypto::AesOnly);
        Lab::get().configureRealms(kRealm, 5, {});
        k5CtxSetAsTmpDefault(nullptr);
        std::ofstream(dir_ / "pw") << KdcRealm::password() << "\n";
        runKvk("kdestroy");
    }
    void TearDown() override
    {
        if (daemon_ > 0 && alive(daemon_))
            ::kill(daemon_, SIGKILL);
        k5CtxSetAsTmpDefault(nullptr);
    }
    CommandRun kinit(const std::string &options)
    {
        return runKvk("kinit " + options + " --password-file " + (dir_ / "pw"));
    }
    // kvk renew --daemon typed in a terminal of its own (script(1) gives
    // the command a pseudo-terminal as its controlling terminal, as a
    // shell in a terminal window has); the renewer's process id.
    pid_t startDaemon(const std::string &options)
    {
        const CommandRun r = runShell("script -qec '" + kvkProgram() + "renew --daemon " + options + "' /dev/null");
        EXPECT_EQ(r.status, 0) << r.text;
        std::smatch m;
        if (!std::regex_search(r.text, m, std::regex("renewing in the background \\(process ([0-9]+)\\)"))) {
            ADD_FAILURE() << r.text;
            return 0;
        }
        daemon_ = pid_t(std::stol(m[1]));
        return daemon_;
    }
    // The TGT of the default profile's cache (or of the file cache named);
    // zero times without one.
    TicketTimes tgt(const std::string &file = {})
    {
        Ctx *ctx = nullptr;
        TicketTimes t{};
        if (k5CtxInit(1, nullptr, nullptr, file.empty() ? nullptr : file.c_str(), file.empty() ? 0 : K5_CACHE_FILE,
                      &ctx) != 0)
            return t;
        for (const CachedCred &c : listCache(ctx))
            if (c.server == std::string("krbtgt/") + kRealm + "@" + kRealm)
                t = c.times;
        k5CtxFree(ctx);
        return t;
    }
    TempDir dir_{"kv-renew-daemon"};
    pid_t daemon_ = 0;
};

TEST_F(KvkRenewDaemon, RenewsInTheBackgroundWithoutTheTerminalUntilRenewTillThenEnds)
{
    ASSERT_EQ(kinit("-l 4s -r 14s").status, 0);
    const TicketTimes first = tgt();
    ASSERT_GT(first.endtime, 0);
    ASSERT_GT(first.renew_till, first.endtime);

    // The command has ended (its terminal gave the prompt back) while the
    // renewer lives on, in a session of its own without a controlling
    // terminal, its standard streams on /dev/null.
    const pid_t pid = startDaemon("--min-remaining 2s");
    ASSERT_GT(pid, 0);
    const std::vector<std::string> stat = statOf(pid);
    ASSERT_FALSE(stat.empty()) << "the renewer ended with the command";
    // Fields after the name: state ppid pgrp session tty_nr ...
    EXPECT_NE(stat[3], std::to_string(::getsid(0))) << "the caller's session";
    EXPECT_EQ(stat[4], "0") << "a controlling terminal";
    for (int fd : {0, 1, 2}) {
        std::error_code ec;
        const auto target =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
        EXPECT_EQ(target.string(), "/dev/null") << "descriptor " << fd;
    }

    // Past the first ticket's end the cache still holds a valid one.
    ASSERT_TRUE(waitUntil([&] { return k5osGetLocalTime(nullptr) > first.endtime + 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(runKvk("klist -s").status, 0) << "the ticket was not renewed in the background";
    EXPECT_GT(tgt().endtime, first.endtime);

    // It renews up to the renew-till and then ends by itself.
    ASSERT_TRUE(waitUntil([&] { return !alive(pid); }, std::chrono::seconds(40))) << "the renewer did not end";
    const TicketTimes last = tgt();
    EXPECT_EQ(last.endtime, first.renew_till);
    EXPECT_EQ(runKvk("klist -s").status, 0);
}

TEST_F(KvkRenewDaemon, EndedByASignalItLeavesTheCacheAsItWas)
{
    // Renewed every two seconds: the signal comes to a renewer that has
    // written the cache already.
    ASSERT_EQ(kinit("-l 4s -r 2m").status, 0);
    const TicketTimes first = tgt();
    const pid_t pid = startDaemon("--min-remaining 2s");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return tgt().endtime > first.endtime; }, std::chrono::seconds(20)))
        << "no renewal in the background";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return !alive(pid); }, std::chrono::seconds(10))) << "TERM did not end it";

    const CommandRun list = runKvk("klist");
    EXPECT_EQ(list.status, 0) << list.text;
    EXPECT_TRUE(has(list, std::string("krbtgt/") + kRealm)) << list.text;
    EXPECT_EQ(runKvk("klist -s").status, 0);
    // Nothing renews it any more.
    const TicketTimes kept = tgt();
    ASSERT_TRUE(waitUntil([&] { return k5osGetLocalTime(nullptr) > kept.endtime; }, std::chrono::seconds(10)));
    EXPECT_EQ(tgt().endtime, kept.endtime);
    EXPECT_NE(runKvk("klist -s").status, 0);
}

TEST_F(KvkRenewDaemon, KeepsToItsCacheWhenAnotherProfileBecomesActive)
{
    ASSERT_EQ(kinit("-l 4s -r 30s").status, 0);
    const TicketTimes first = tgt();
    std::string alice;
    {
        Ctx *ctx = nullptr;
        char *name = nullptr;
        int32_t media = 0;
        ASSERT_EQ(k5CtxInit(1, nullptr, nullptr, nullptr, 0, &ctx), 0);
        ASSERT_EQ(k5CtxGetCCache(ctx, &name, &media), 0);
        ASSERT_EQ(media, K5_CACHE_FILE);
        alice = name;
        k5Free(name);
        k5CtxFree(ctx);
    }
    // carol's storage is a profile, as the manager's New Principal Profile makes one.
    ASSERT_EQ(runKvk("kinit -c carol.cch -l 1h --password-file " + (dir_ / "pw") + " carol").status, 0);
    char *carol = nullptr;
    ASSERT_EQ(k5osQualifyFileName("carol.cch", &carol), 0);
    ASSERT_EQ(k5amAddFileCache(carol), 0);
    k5Free(carol);

    const pid_t pid = startDaemon("--min-remaining 2s");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(runKvk("switch carol").status, 0);
    ASSERT_TRUE(waitUntil([&] { return k5osGetLocalTime(nullptr) > first.endtime + 1; }, std::chrono::seconds(20)));
    EXPECT_GT(tgt(alice).endtime, first.endtime) << "the renewer followed the switch to carol's profile";
    EXPECT_EQ(runKvk("klist -s -c " + alice).status, 0);
}

} // namespace
