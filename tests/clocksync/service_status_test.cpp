// lcs service status: the service's state, mode and interval and the last
// run, as an administrator reads them.
#include "clock_fixture.h"

#include "clocksync/service/service_control.h"
#include "platform/clock/file_time.h"

using namespace kavtec;
using namespace kavtec::test;

namespace {

std::string lcsProgram() { return binaryDir() + "/clocksync/lcs"; }

} // namespace

class ServiceStatus : public ClockTest {
protected:
    // The shell joins stderr to stdout so the checks see one text, and the exit status it returns
    // is that of lcs.
    int status(std::string &out) { return runProgram({"/bin/sh", "-c", "'" + lcsProgram() + "' service status 2>&1"}, &out); }
};

// With nothing stored the command still prints its defaults; the exit status 3 says that the
// service is not running.
TEST_F(ServiceStatus, NothingStoredYet)
{
    std::string out;
    EXPECT_EQ(status(out), 3);
    for (const char *line : {"Service:         not running (process back end, ", "Mode:            manual\n",
                             "Last sync:       never\n", "Last error:      none\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // Without a recorded run the line is left out, not shown as a correction of 0.
    EXPECT_EQ(out.find("Last correction"), std::string::npos) << out;
}

TEST_F(ServiceStatus, ModesIntervalsAndTheLastRun)
{
    // The interval grows with the accuracy, 43.2 s per millisecond: 1000 ms gives 43,200 s or 12
    // h, 25 ms gives 1080 s or 18 min, 10 ms gives 432 s or 7 min 12 s.
    struct Case {
        uint32_t automatic, accuracy;
        const char *mode;
    } cases[] = {
        {2, 1000, "Mode:            continuously, every 12 h (accuracy 1000 ms)\n"},
        {2, 5, "Mode:            continuously, every 7 min 12 s (accuracy 10 ms)\n"}, // raised to 10
        {2, 25, "Mode:            continuously, every 18 min (accuracy 25 ms)\n"},
        {1, 1000, "Mode:            once at system start-up\n"},
        {0, 1000, "Mode:            manual\n"},
    };
    auto key = writableStore();
    for (const Case &c : cases) {
        key.setNumber(lcs::kAutomatic, c.automatic);
        key.setNumber(lcs::kAccuracy, c.accuracy);
        std::string out;
        status(out);
        EXPECT_NE(out.find(c.mode), std::string::npos) << c.mode << "\n" << out;
    }

    // A run 90 s ago on the simulated clock, corrected by -1500 ms, and a
    // failed one that left its error.
    setSimulatedOffset(0);
    // File time counts ticks of 100 ns, so 90 s are 900,000,000 ticks.
    key.setTime(lcs::kTime, clk::nowFileTime() - int64_t(90) * 10'000'000);
    // The store holds unsigned numbers: -1500 goes in as 4294965796 and has to be read back as
    // signed to show its minus sign.
    key.setNumber(lcs::kCorrection, uint32_t(-1500));
    key.setBoolean(lcs::kCorrectedToSeconds, false);
    key.setText(lcs::kError, "Could not connect to 'ntp.example.org'.");
    std::string out;
    status(out);
    EXPECT_NE(out.find("Last correction: -1500 ms\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" ago)\n"), std::string::npos) << out;
    // The text is cut short to accept 1 min 30 s up to 1 min 39 s.
    EXPECT_NE(out.find("(1 min 3"), std::string::npos) << out; // 90 s ago, give or take the run's start
    EXPECT_NE(out.find("Last error:      Could not connect to 'ntp.example.org'.\n"), std::string::npos) << out;

    // The stored value stays in milliseconds; the flag makes the command show 2000 as +2 s.
    key.setNumber(lcs::kCorrection, 2000);
    key.setBoolean(lcs::kCorrectedToSeconds, true);
    status(out);
    EXPECT_NE(out.find("Last correction: +2 s (to whole seconds)\n"), std::string::npos) << out;
}

TEST_F(ServiceStatus, RunningService)
{
    // Mode 2 keeps the process alive between runs; in mode 1 it would end after a single run.
    writableStore().setNumber(lcs::kAutomatic, 2); // no servers: each run ends at once
    ::setenv("LCSSERV_INTERVAL_MS", "60000", 1);
    auto control = lcs::makeProcessServiceControl(binaryDir() + "/clocksync/lcsserv");
    ASSERT_TRUE(control->start().ok());
    std::string out;
    EXPECT_EQ(status(out), 0);
    EXPECT_NE(out.find("Service:         running (process back end, "), std::string::npos) << out;
    control->stop();
    ::unsetenv("LCSSERV_INTERVAL_MS");
    EXPECT_EQ(status(out), 3);
}
