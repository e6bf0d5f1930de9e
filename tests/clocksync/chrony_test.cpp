// Scenario: chronyd as the NTP server. A run corrects the simulated clock
// to the server's time and records it; of two servers the lower stratum is
// used.
#include "clock_fixture.h"

#include "clocksync/engine/messages.h"
#include "clocksync/engine/set_clock.h"
#include "peers/timeservers/time_servers.h"
#include "platform/ipc/ipc.h"

using namespace kavtec;
using namespace kavtec::test;

class ChronyScenario : public ClockTest {};

TEST_F(ChronyScenario, CorrectsTheClockBothWays)
{
    ChronyServer chrony(peersDir(), 3);
    for (int64_t offset : {1500, -250}) {
        SCOPED_TRACE(offset);
        setSimulatedOffset(offset);
        auto settings = ntpOnly(chrony.address());
        EXPECT_EQ(lcs::RunSynchronization(&settings), 0);
        EXPECT_LE(std::llabs(simulatedOffset()), kLoopbackToleranceMs); // the server keeps the real clock
        auto key = store();
        EXPECT_NEAR(int32_t(key.number(lcs::kCorrection).value_or(0)), -offset, kLoopbackToleranceMs);
        EXPECT_EQ(key.boolean(lcs::kCorrectedToSeconds), false);
        auto time = key.time(lcs::kTime);
        ASSERT_TRUE(time);
        EXPECT_LE(std::llabs(*time - clk::nowFileTime()), 10'000'000); // within a second of now
        EXPECT_EQ(mask(), lcs::MASK_PRIMARY_NTP_USED);
        EXPECT_EQ(error(), "");
        const lcs::ReportedEvent *set = event(lcs::EVT_SET_MS);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->type, lcs::EVENT_INFORMATION);
        EXPECT_EQ(textArgument(set, 0), chrony.address());
        EXPECT_NEAR(integerArgument(set, 1), -offset, kLoopbackToleranceMs);
        EXPECT_EQ(event(lcs::EVT_NOT_SET), nullptr);
        clearEvents();
    }
}

TEST_F(ChronyScenario, LowerStratumIsUsed)
{
    ipc::WindowEndpoint window; // a program of the desktop watching for time changes
    ChronyServer stratum5(peersDir() + "/a", 5);
    ChronyServer stratum2(peersDir() + "/b", 2);
    setSimulatedOffset(700);
    auto settings = ntpOnly(stratum5.address(), stratum2.address());
    EXPECT_EQ(lcs::RunSynchronization(&settings), 0);
    EXPECT_EQ(mask(), lcs::MASK_SECONDARY_NTP_USED); // the primary answered, not used
    const lcs::ReportedEvent *set = event(lcs::EVT_SET_MS);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(textArgument(set, 0), stratum2.address());
    EXPECT_LE(std::llabs(simulatedOffset()), kLoopbackToleranceMs);
    ipc::WindowMessage message{};
    ASSERT_TRUE(window.receive(message, 1000));
    EXPECT_EQ(message.message, lcs::kTimeChangeMessage);
    // The event log holds it as the message table says.
    auto logged = loggedMessages();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.front().rfind("Clock set from '" + stratum2.address() + "', corrected by -", 0), 0u)
        << logged.front();
}

TEST_F(ChronyScenario, NtpSuccessSkipsTheTimeProtocol)
{
    ChronyServer chrony(peersDir(), 3);
    TimeFaultPeer time(TimeFaultPeer::Fault::Value, 0xEED26AADu);
    lcs::ServerSettings settings = ntpOnly(chrony.address());
    settings.secondaryAddress = time.address();
    settings.secondaryTime = true;
    settings.primaryTime = true;
    setSimulatedOffset(-3000);
    lcs::RunSynchronization(&settings);
    EXPECT_EQ(mask(), lcs::MASK_PRIMARY_NTP_USED);
    EXPECT_EQ(time.connections(), 0);
}

// lcs sync --dry-run measures and prints, and sets, writes and reports
// nothing.
TEST_F(ChronyScenario, DryRunMeasuresOnly)
{
    ChronyServer chrony(peersDir(), 3);
    setSimulatedOffset(2500);
    std::string out;
    ASSERT_EQ(runProgram({binaryDir() + "/clocksync/lcs", "sync", "--server", chrony.address(), "--dry-run"}, &out), 0);
    const std::string chosen = "chosen: " + chrony.address() + " NTP offset ";
    size_t at = out.find(chosen);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NEAR(std::stod(out.substr(at + chosen.size())), -2500.0, 2.0) << out;
    EXPECT_NE(out.find("stratum 3"), std::string::npos) << out;
    EXPECT_EQ(simulatedOffset(), 2500);
    EXPECT_EQ(store().number(lcs::kSetTimeMask), std::nullopt);
    EXPECT_TRUE(loggedMessages().empty());
}
