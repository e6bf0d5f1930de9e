// The program lcs as a user types it: options as other Linux tools take
// them, help on stdout, plain words for what it did or could not do.
#include "clock_fixture.h"

#include "peers/timeservers/time_servers.h"

#include <unistd.h>

using namespace kavtec;
using namespace kavtec::test;

namespace {

std::string lcsProgram() { return binaryDir() + "/clocksync/lcs"; }

// Runs a shell line with stderr joined to stdout.
int runShell(const std::string &line, std::string *out) { return runProgram({"/bin/sh", "-c", line + " 2>&1"}, out); }

std::string quoted(const std::string &s) { return "'" + s + "'"; }

class LcsProgram : public ClockTest {};

TEST_F(LcsProgram, HelpAndBadUsage)
{
    struct Case {
        std::string arguments;
        int status;
        const char *shows;
    } cases[] = {
        {"--help", 0, "usage: lcs"},
        {"-h", 0, "--allow-step"},
        {"sync --help", 0, "--dry-run"},
        {"status --help", 0, "usage: lcs"},
        {"--bogus", 2, "usage: lcs"},
        {"sync --bogus", 2, "usage: lcs"},
        {"sync --server", 2, "lcs sync: option '--server' requires an argument"},
        {"status -x", 2, "lcs status: invalid option"},
        {"sync extra", 2, "unexpected argument 'extra'"},
        {"status extra", 2, "usage: lcs"},
        {"service", 2, "usage: lcs"},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(runShell(quoted(lcsProgram()) + " " + c.arguments, &out), c.status) << c.arguments;
        EXPECT_NE(out.find(c.shows), std::string::npos) << c.arguments << ": " << out;
    }
    // Help is output, not an error: all of it on stdout.
    std::string out;
    EXPECT_EQ(runProgram({lcsProgram(), "--help"}, &out), 0);
    EXPECT_NE(out.find("usage: lcs"), std::string::npos);
}

TEST_F(LcsProgram, OptionForms)
{
    shortTiming();
    NtpFaultPeer peer(NtpFaultPeer::Fault::None);
    const std::vector<std::vector<std::string>> forms = {
        {"sync", "--server=" + peer.address(), "--dry-run"},
        {"sync", "-ns", peer.address()},
        {"sync", "-n", "--server", peer.address(), "--"},
        {"sync", "--ntp", "-s" + peer.address(), "-n"},
    };
    for (const auto &form : forms) {
        std::vector<std::string> argv = {lcsProgram()};
        argv.insert(argv.end(), form.begin(), form.end());
        std::string out;
        EXPECT_EQ(runProgram(argv, &out), 0) << form[1];
        EXPECT_NE(out.find("chosen: " + peer.address()), std::string::npos) << form[1] << ": " << out;
    }
}

TEST_F(LcsProgram, DryRunSaysWhyAnAnswerIsNotUsed)
{
    // A kiss-of-death ends the asking at once (an unsynchronised server is
    // asked five times, two seconds apart: the in-process scenarios cover it).
    NtpFaultPeer kiss(NtpFaultPeer::Fault::KissOfDeath);
    std::string out;
    EXPECT_EQ(runProgram({lcsProgram(), "sync", "-n", "-s", kiss.address()}, &out), 1);
    EXPECT_NE(out.find("primary " + kiss.address() + " NTP: kiss-of-death DENY: not used, asked no more"),
              std::string::npos) << out;
    EXPECT_NE(out.find("The time was not used from the NTP server(s)."), std::string::npos) << out;

    NtpFaultPeer ahead(NtpFaultPeer::Fault::None, 2, 2000);
    EXPECT_EQ(runProgram({lcsProgram(), "sync", "--dry-run", "--server=" + ahead.address()}, &out), 0);
    EXPECT_NE(out.find("beyond the panic threshold of 1000 s: a run sets the clock only with --allow-step"),
              std::string::npos) << out;
}

// Without the time privilege (and with the real clock, as a user has it),
// a run that would set the clock says why it cannot, and what measures.
TEST_F(LcsProgram, SyncWithoutTheTimePrivilegeSaysSo)
{
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    NtpFaultPeer peer(NtpFaultPeer::Fault::Silent);
    std::string out;
    int rc = runShell("env -u LCS_SIMULATED_CLOCK /usr/bin/setpriv --inh-caps=-sys_time --bounding-set=-sys_time "
                          + quoted(lcsProgram()) + " sync --server " + peer.address(),
                      &out);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("setting the clock needs the time privilege"), std::string::npos) << out;
    EXPECT_NE(out.find("--dry-run"), std::string::npos) << out;
    EXPECT_TRUE(peer.arrivals().empty()); // nothing was asked
}

TEST_F(LcsProgram, ServiceCommandsSayWhatTheyDid)
{
    if (::access("/run/systemd/system", F_OK) == 0)
        GTEST_SKIP() << "this machine runs systemd: the commands would change its units";
    std::string out;
    EXPECT_EQ(runProgram({lcsProgram(), "service", "stop"}, &out), 0);
    EXPECT_EQ(out, "The time service was not running.\n");
    EXPECT_EQ(runProgram({lcsProgram(), "service", "install"}, &out), 0);
    EXPECT_NE(out.find("Installed the time service"), std::string::npos) << out;
    EXPECT_EQ(runProgram({lcsProgram(), "service", "disable"}, &out), 0);
    EXPECT_EQ(out, "Took it out of automatic start.\n");
}

} // namespace
