// Scenario: lcsserv under the process back end — installed, started once,
// syncing continuously, stopped by its stop event, disabled; a killed
// service leaves no stop event that looks alive.
#include "clock_fixture.h"

#include "clocksync/service/service_control.h"
#include "peers/timeservers/time_servers.h"
#include "platform/ipc/ipc.h"

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <thread>

using namespace kavtec;
using namespace kavtec::test;
using namespace std::chrono_literals;

namespace {

// The service is a process of its own that loads the whole module before
// it asks; under the sanitizers it is slow enough to stamp its requests a
// few milliseconds late. Accuracy itself is the chrony scenario's.
constexpr int kServiceTolerance = 10;

std::string serviceProgram() { return binaryDir() + "/clocksync/lcsserv"; }

// The lcsserv processes of this test's desktop (by their runtime folder).
std::vector<pid_t> servicesOfThisDesktop()
{
    std::vector<pid_t> found;
    const std::string mine = std::string("XDG_RUNTIME_DIR=") + ::getenv("XDG_RUNTIME_DIR");
    DIR *proc = ::opendir("/proc");
    while (dirent *e = proc ? ::readdir(proc) : nullptr) {
        pid_t pid = ::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::ifstream comm("/proc/" + std::string(e->d_name) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name != "lcsserv")
            continue;
        std::ifstream environ("/proc/" + std::string(e->d_name) + "/environ");
        std::stringstream all;
        all << environ.rdbuf();
        std::string entry;
        while (std::getline(all, entry, '\0'))
            if (entry == mine)
                found.push_back(pid);
    }
    if (proc)
        ::closedir(proc);
    return found;
}

template <typename Predicate> bool eventually(Predicate p, std::chrono::milliseconds limit = 5s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!p()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::optional<std::string> runServicesValue()
{
    std::unique_ptr<reg::Store> s;
    std::string value;
    if (reg::Store::open(reg::Scope::Machine, s) != reg::Status::Ok
        || s->getString(lcs::kRunServicesPath, lcs::kServiceName, value) != reg::Status::Ok)
        return std::nullopt;
    return value;
}

} // namespace

class ServiceScenario : public ClockTest {
protected:
    void TearDown() override
    {
        for (pid_t pid : servicesOfThisDesktop())
            ::kill(pid, SIGKILL);
        ::unsetenv("LCSSERV_INTERVAL_MS");
        ClockTest::TearDown();
    }
};

TEST_F(ServiceScenario, InstallStartContinuousStopDisable)
{
    ChronyServer chrony(peersDir(), 3);
    auto key = writableStore();
    key.setNumber(lcs::kAutomatic, 2);
    key.setText(lcs::kPrimaryAddress, chrony.address());
    key.setBoolean(lcs::kPrimaryNtp, true);
    ::setenv("LCSSERV_INTERVAL_MS", "300", 1);

    auto control = lcs::makeProcessServiceControl(serviceProgram());
    EXPECT_TRUE(control->install().ok());
    EXPECT_EQ(runServicesValue(), serviceProgram());

    setSimulatedOffset(1800);
    ASSERT_TRUE(control->start().ok());
    EXPECT_TRUE(lcs::serviceRunning());
    auto first = servicesOfThisDesktop();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(control->start().ok()); // runs already: nothing started
    EXPECT_EQ(servicesOfThisDesktop(), first);

    // Two runs: each brings a fresh offset back to the server's time (the
    // clock is set before the correction is recorded).
    auto corrected = [&](int32_t by) {
        return eventually([&] {
            return std::abs(int32_t(store().number(lcs::kCorrection).value_or(0)) - by) <= kServiceTolerance;
        });
    };
    ASSERT_TRUE(corrected(-1800));
    EXPECT_LE(std::llabs(simulatedOffset()), kServiceTolerance);
    setSimulatedOffset(-2200);
    ASSERT_TRUE(corrected(2200));
    EXPECT_LE(std::llabs(simulatedOffset()), kServiceTolerance);

    EXPECT_TRUE(control->stop().ok());
    EXPECT_FALSE(lcs::serviceRunning());
    EXPECT_TRUE(eventually([] { return servicesOfThisDesktop().empty(); }));
    EXPECT_TRUE(control->disable().ok());
    EXPECT_EQ(runServicesValue(), std::nullopt);
}

TEST_F(ServiceScenario, OnceAtStartUpRunsOnceAndEnds)
{
    ChronyServer chrony(peersDir(), 3);
    auto key = writableStore();
    key.setNumber(lcs::kAutomatic, 1);
    key.setText(lcs::kPrimaryAddress, chrony.address());
    key.setBoolean(lcs::kPrimaryNtp, true);
    setSimulatedOffset(900);
    // Run the program directly, as a boot would: it returns after one run.
    EXPECT_EQ(runProgram({serviceProgram()}), 0);
    EXPECT_LE(std::llabs(simulatedOffset()), kServiceTolerance);
    EXPECT_FALSE(lcs::serviceRunning());
}

TEST_F(ServiceScenario, KilledServiceLeavesNoLiveStopEvent)
{
    auto key = writableStore();
    key.setNumber(lcs::kAutomatic, 2); // no servers: each run ends at once
    ::setenv("LCSSERV_INTERVAL_MS", "60000", 1);
    auto control = lcs::makeProcessServiceControl(serviceProgram());
    ASSERT_TRUE(control->start().ok());
    auto pids = servicesOfThisDesktop();
    ASSERT_EQ(pids.size(), 1u);
    ::kill(pids[0], SIGKILL);
    EXPECT_TRUE(eventually([] { return !lcs::serviceRunning(); }, 2s));
    EXPECT_FALSE(ipc::NamedEvent::signalByName(lcs::kStopEventName));
    // And a new start starts one again.
    ASSERT_TRUE(control->start().ok());
    EXPECT_EQ(servicesOfThisDesktop().size(), 1u);
    control->stop();
}

TEST_F(ServiceScenario, SigtermEndsTheService)
{
    writableStore().setNumber(lcs::kAutomatic, 2);
    ::setenv("LCSSERV_INTERVAL_MS", "60000", 1);
    auto control = lcs::makeProcessServiceControl(serviceProgram());
    ASSERT_TRUE(control->start().ok());
    auto pids = servicesOfThisDesktop();
    ASSERT_EQ(pids.size(), 1u);
    ::kill(pids[0], SIGTERM);
    EXPECT_TRUE(eventually([] { return !lcs::serviceRunning() && servicesOfThisDesktop().empty(); }));
}

TEST_F(ServiceScenario, MissingProgramFailsWithoutDenial)
{
    auto control = lcs::makeProcessServiceControl(path("no-such-lcsserv"));
    auto install = control->install();
    EXPECT_EQ(install.status, lcs::ServiceStatus::Failed);
    EXPECT_EQ(control->start().status, lcs::ServiceStatus::Failed);
    EXPECT_EQ(runServicesValue(), std::nullopt);
}
