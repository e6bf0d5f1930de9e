// The systemd back end of the service control against a systemctl stand-in
// on PATH (tests/peers/systemctl): the calls it makes, the unit it writes,
// and how it reads systemctl's failure and access-denied answers.
#include "clock_fixture.h"

#include "clocksync/service/service_control.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kavtec;
using namespace kavtec::test;

namespace {

// A file that does not exist reads as an empty string, which lets a missing log stand for no
// calls.
std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace

class SystemdBackEnd : public ClockTest {
protected:
    void SetUp() override
    {
        ClockTest::SetUp();
        // The value is copied before PATH changes, and an unset PATH becomes empty text because a
        // string cannot be built from null.
        savedPath_ = ::getenv("PATH") ? ::getenv("PATH") : "";
        ::setenv("PATH", (sourceDir() + "/tests/peers/systemctl:" + savedPath_).c_str(), 1);
        ::setenv("SYSTEMCTL_LOG", path("systemctl.log").c_str(), 1);
        for (const char *d : {"etc", "vendor"})
            std::filesystem::create_directories(path(d));
        // Install writes its unit to the first folder; the second is searched for a unit that is
        // already installed.
        lcs::setSystemdUnitFoldersForTests(path("etc"), {path("vendor")});
        program_ = path("lcsserv");
        // The program has to exist, or install fails. The temporary stream closes at the end of
        // this statement, so the file is there for chmod.
        std::ofstream(program_) << "#!/bin/sh\n";
        ::chmod(program_.c_str(), 0755);
        control_ = lcs::makeSystemdServiceControl(program_);
    }
    // The environment and the unit folders belong to the whole process, so whatever a test changed
    // would reach the tests after it.
    void TearDown() override
    {
        ::setenv("PATH", savedPath_.c_str(), 1);
        // Cleared here as well because a test may leave them set: one never unsets
        // SYSTEMCTL_ACTIVE, and a failed assertion returns early.
        for (const char *v : {"SYSTEMCTL_LOG", "SYSTEMCTL_ACTIVE", "SYSTEMCTL_ANSWER_START", "SYSTEMCTL_ANSWER_STOP",
                              "SYSTEMCTL_ANSWER_ENABLE", "SYSTEMCTL_ANSWER_DISABLE"})
            ::unsetenv(v);
        lcs::setSystemdUnitFoldersForTests("/etc/systemd/system", {});
        ClockTest::TearDown();
    }

    // The calls systemctl saw since the last look, one per line.
    std::string calls()
    {
        // Reading also empties the log, so each expectation covers just the calls made since the
        // previous one. Removing a log that was never written is no error.
        std::string log = readFile(path("systemctl.log"));
        std::filesystem::remove(path("systemctl.log"));
        return log;
    }

    std::string savedPath_, program_;
    std::unique_ptr<lcs::ServiceControl> control_;
};

TEST_F(SystemdBackEnd, InstallWritesTheHardenedUnitAndEnablesIt)
{
    EXPECT_STREQ(control_->backEnd(), "systemd");
    ASSERT_TRUE(control_->install().ok());
    // The order matters: systemd has to reload before it can enable a unit file that was just
    // written.
    EXPECT_EQ(calls(), "daemon-reload\nenable lcsserv.service\n");
    std::string unit = readFile(path("etc/lcsserv.service"));
    // The newlines on both sides make this match the whole line, not a longer path that contains
    // the program's.
    EXPECT_NE(unit.find("\nExecStart=" + program_ + "\n"), std::string::npos) << unit;
    for (const char *line : {"CapabilityBoundingSet=CAP_SYS_TIME", "NoNewPrivileges=yes", "ProtectSystem=strict",
                             "ReadWritePaths=/var/lib/kavtec", "SystemCallFilter=@system-service @clock",
                             "Conflicts=systemd-timesyncd.service chrony.service"})
        EXPECT_NE(unit.find(line), std::string::npos) << line;
    // The two pieces join to the placeholder that the program's path replaces; none may be left in
    // the unit.
    EXPECT_EQ(unit.find('@' + std::string("LCSSERV_PROGRAM@")), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("etc/lcsserv.service.new")));
}

TEST_F(SystemdBackEnd, AnInstalledUnitForThisProgramIsOnlyEnabled)
{
    std::ofstream(path("vendor/lcsserv.service")) << "[Service]\nExecStart=" << program_ << "\n";
    ASSERT_TRUE(control_->install().ok());
    // No unit was written, so there is no daemon-reload.
    EXPECT_EQ(calls(), "enable lcsserv.service\n");
    EXPECT_FALSE(std::filesystem::exists(path("etc/lcsserv.service")));

    // One that runs another program is not ours: ours goes to /etc.
    std::ofstream(path("vendor/lcsserv.service")) << "[Service]\nExecStart=/opt/other/lcsserv\n";
    ASSERT_TRUE(control_->install().ok());
    EXPECT_EQ(calls(), "daemon-reload\nenable lcsserv.service\n");
    EXPECT_TRUE(std::filesystem::exists(path("etc/lcsserv.service")));
}

TEST_F(SystemdBackEnd, StartStopDisableAndRunning)
{
    EXPECT_FALSE(control_->running());
    ASSERT_TRUE(control_->start().ok());
    // The first is-active comes from running(), the second from start(), which asks for itself
    // before it starts anything.
    EXPECT_EQ(calls(), "is-active --quiet lcsserv.service\nis-active --quiet lcsserv.service\n"
                       "start lcsserv.service\n");
    ::setenv("SYSTEMCTL_ACTIVE", "1", 1);
    EXPECT_TRUE(control_->running());
    ASSERT_TRUE(control_->start().ok()); // runs already: nothing started
    EXPECT_EQ(calls(), "is-active --quiet lcsserv.service\nis-active --quiet lcsserv.service\n");
    ASSERT_TRUE(control_->stop().ok());
    EXPECT_EQ(calls(), "stop lcsserv.service\n");
    ASSERT_TRUE(control_->disable().ok());
    // Disable stops the service first, so it does not run on after leaving automatic start.
    EXPECT_EQ(calls(), "stop lcsserv.service\ndisable lcsserv.service\n");
}

TEST_F(SystemdBackEnd, SystemctlAnswersBecomeOutcomes)
{
    // Answer 4 becomes AccessDenied with error 5 for every operation listed; other answers are
    // Failed and keep their own number. Answer 5 therefore also gives error 5, and only the status
    // tells the two apart.
    struct Case {
        const char *variable;
        const char *answer;
        lcs::ServiceOutcome (lcs::ServiceControl::*operation)();
        lcs::ServiceStatus status;
        int error;
    } cases[] = {
        {"SYSTEMCTL_ANSWER_START", "4", &lcs::ServiceControl::start, lcs::ServiceStatus::AccessDenied, 5},
        {"SYSTEMCTL_ANSWER_START", "1", &lcs::ServiceControl::start, lcs::ServiceStatus::Failed, 1},
        {"SYSTEMCTL_ANSWER_START", "5", &lcs::ServiceControl::start, lcs::ServiceStatus::Failed, 5},
        {"SYSTEMCTL_ANSWER_STOP", "4", &lcs::ServiceControl::stop, lcs::ServiceStatus::AccessDenied, 5},
        {"SYSTEMCTL_ANSWER_ENABLE", "4", &lcs::ServiceControl::install, lcs::ServiceStatus::AccessDenied, 5},
        {"SYSTEMCTL_ANSWER_ENABLE", "1", &lcs::ServiceControl::install, lcs::ServiceStatus::Failed, 1},
        {"SYSTEMCTL_ANSWER_DISABLE", "4", &lcs::ServiceControl::disable, lcs::ServiceStatus::AccessDenied, 5},
        {"SYSTEMCTL_ANSWER_DISABLE", "5", &lcs::ServiceControl::disable, lcs::ServiceStatus::Failed, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.answer);
        ::setenv(c.variable, c.answer, 1);
        // The inner parentheses are needed because a call binds tighter than the member pointer
        // operator.
        lcs::ServiceOutcome outcome = ((*control_).*c.operation)();
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.error, c.error);
        ::unsetenv(c.variable);
    }
}

TEST_F(SystemdBackEnd, MissingProgramOrSystemctlFails)
{
    // The missing program is noticed before anything is written to the unit folder.
    auto missing = lcs::makeSystemdServiceControl(path("no-such-lcsserv"));
    EXPECT_EQ(missing->install().status, lcs::ServiceStatus::Failed);
    EXPECT_FALSE(std::filesystem::exists(path("etc/lcsserv.service")));

    ::setenv("PATH", path("empty").c_str(), 1);
    auto outcome = control_->start();
    EXPECT_EQ(outcome.status, lcs::ServiceStatus::Failed);
    EXPECT_EQ(outcome.error, ENOENT);
}

// A user who may not write the unit folder is told that it takes an
// administrator, and nothing is asked of systemctl.
TEST_F(SystemdBackEnd, UnitFolderNotWritableIsAccessDenied)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the case as uid 65534";
    ::chmod(path("").c_str(), 0755);
    ::chmod(path("etc").c_str(), 0755);
    // Root ignores the permission bits, and a process that gives up root cannot take it back, so a
    // child does it and the test process keeps its rights.
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, since after setuid the process may no longer change it. Exit
        // status 100 tells a failed switch from a wrong outcome, which gives 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        // The child leaves through _exit so that it does not run the fixture's TearDown or the
        // rest of the tests a second time.
        auto outcome = control_->install();
        ::_exit(outcome.status == lcs::ServiceStatus::AccessDenied && outcome.error == 5 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so this is checked before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(path("systemctl.log")), "");
}
