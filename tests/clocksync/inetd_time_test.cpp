// Scenario: the inetd internal TIME service as the TIME server (port 37).
// NTP not configured, or configured and silent: TIME sets the clock in
// whole seconds.
#include "clock_fixture.h"

#include "clocksync/engine/messages.h"
#include "peers/timeservers/time_servers.h"

using namespace kavtec;
using namespace kavtec::test;

class InetdScenario : public ClockTest {};

// Run by ctest, the cases get the whole test environment as every suite's
// do, the simulated clock that guards the machine's own among it.
TEST(InetdEnvironment, TheCasesGetTheWholeTestEnvironment)
{
    if (!::getenv("KAVTEC_BINARY_DIR"))
        GTEST_SKIP() << "not run by ctest";
    EXPECT_NE(::getenv("LCS_SIMULATED_CLOCK"), nullptr);
    EXPECT_STREQ(::getenv("QT_QPA_PLATFORM"), "offscreen");
}

TEST_F(InetdScenario, TimeSetsTheClockWhenNtpIsNotConfiguredOrSilent)
{
    InetdTimeServer inetd(peersDir());
    shortTiming();
    struct Case {
        const char *what;
        bool ntp;
        int64_t offset;
        uint32_t mask;
        std::vector<uint32_t> events;
    } cases[] = {
        {"TIME only", false, -7000, lcs::MASK_PRIMARY_TIME_SET, {lcs::EVT_SET_SECONDS}},
        // NTP asked of a port where nothing answers (primary), then TIME
        // on port 37 (secondary).
        {"NTP silent", true, 3000, lcs::MASK_PRIMARY_NTP_FAILED | lcs::MASK_SECONDARY_TIME_SET,
         {lcs::EVT_NTP_SILENT, lcs::EVT_SET_SECONDS}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clearEvents();
        setSimulatedOffset(c.offset);
        lcs::ServerSettings settings;
        settings.primaryAddress = c.ntp ? "127.0.0.1:" + std::to_string(freeLoopbackPort(SOCK_DGRAM)) : "127.0.0.1";
        settings.primaryNtp = c.ntp;
        settings.primaryTime = true;
        if (c.ntp) {
            // The TIME protocol takes the same address: give it port 37.
            settings.primaryTime = false;
            settings.secondaryAddress = "127.0.0.1";
            settings.secondaryTime = true;
        }
        lcs::RunSynchronization(&settings);
        EXPECT_EQ(error(), "");
        EXPECT_LE(std::llabs(simulatedOffset()), 1100); // the service answers whole seconds
        EXPECT_EQ(store().boolean(lcs::kCorrectedToSeconds), true);
        EXPECT_EQ(mask(), c.mask);
        EXPECT_EQ(eventIds(), c.events);
        const lcs::ReportedEvent *set = event(lcs::EVT_SET_SECONDS);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(textArgument(set, 0), "127.0.0.1");
        EXPECT_NEAR(integerArgument(set, 1), -c.offset / 1000, 1);
    }
}
