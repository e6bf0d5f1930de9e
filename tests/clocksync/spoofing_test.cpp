// Answers an attacker on the network can send: forged replies from another
// port, guessed originate times, junk ahead of the real answer, a
// kiss-of-death, and a server years ahead. None may move the clock, and
// junk must not hide the real answer.
#include "clock_fixture.h"

#include "clocksync/engine/messages.h"
#include "clocksync/engine/set_clock.h"
#include "clocksync/engine/step_limit.h"
#include "peers/timeservers/time_servers.h"
#include "platform/clock/file_time.h"

#include <chrono>
#include <climits>

using namespace kavtec;
using namespace kavtec::test;
using Fault = NtpFaultPeer::Fault;

namespace {

constexpr int64_t kFiveYears = int64_t(5) * 365 * 86400;

class Spoofing : public ClockTest {};

struct RefusedCase {
    const char *name;
    Fault fault;
    bool replied;      // the server answered, only its time is not to be used
    size_t requests;   // what the server saw
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class RefusedAnswers : public Spoofing, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedAnswers, LeaveTheClockAlone)
{
    shortTiming();
    NtpFaultPeer peer(GetParam().fault);
    setSimulatedOffset(-3000);
    auto settings = ntpOnly(peer.address());
    lcs::RunSynchronization(&settings);
    EXPECT_EQ(simulatedOffset(), -3000);
    EXPECT_EQ(peer.arrivals().size(), GetParam().requests);
    if (GetParam().replied) {
        EXPECT_EQ(mask(), 0u);
        EXPECT_EQ(error(), "The time was not used from the NTP server(s).");
        EXPECT_EQ(eventIds(), (std::vector<uint32_t>{lcs::EVT_NTP_UNUSED, lcs::EVT_NOT_SET}));
    } else {
        EXPECT_EQ(mask(), lcs::MASK_PRIMARY_NTP_FAILED);
        EXPECT_EQ(eventIds(), (std::vector<uint32_t>{lcs::EVT_NTP_SILENT, lcs::EVT_NOT_SET}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RefusedAnswers,
    ::testing::Values(RefusedCase{"FromAnotherPort", Fault::OtherPort, false, 5},
                      RefusedCase{"GuessedOriginate", Fault::WholeMillisecondOriginate, false, 5},
                      RefusedCase{"Unsynchronised", Fault::Unsynchronised, true, 5},
                      // A kiss-of-death also ends the asking.
                      RefusedCase{"KissOfDeath", Fault::KissOfDeath, true, 1}),
    [](const auto &instance) { return std::string(instance.param.name); });

// Five forged answers ahead of each real one used to fill the sample slots
// and leave "offset 0, not used".
TEST_F(Spoofing, JunkAheadOfTheAnswerIsDropped)
{
    shortTiming();
    NtpFaultPeer peer(Fault::JunkFirst);
    setSimulatedOffset(-2000);
    auto settings = ntpOnly(peer.address());
    lcs::RunSynchronization(&settings);
    EXPECT_EQ(mask(), lcs::MASK_PRIMARY_NTP_USED);
    EXPECT_LE(std::llabs(simulatedOffset()), 25);
    ASSERT_NE(event(lcs::EVT_SET_MS), nullptr);
    EXPECT_NEAR(integerArgument(event(lcs::EVT_SET_MS), 1), 2000, 25);
}

// The transmit timestamps carry random bits below the millisecond.
TEST_F(Spoofing, TransmitTimestampsCannotBePredicted)
{
    shortTiming();
    NtpFaultPeer peer(Fault::Silent);
    auto settings = ntpOnly(peer.address());
    lcs::RunSynchronization(&settings);
    auto stamps = peer.transmitStamps();
    ASSERT_EQ(stamps.size(), 5u);
    size_t belowMillisecond = 0;
    for (uint64_t s : stamps)
        belowMillisecond += (uint32_t(s) % 4'294'967u) != 0;
    EXPECT_GE(belowMillisecond, 4u);
}

// The panic threshold: a server five years ahead moves nothing unless the
// step is allowed, the threshold is off, or the local clock is older than
// the build (a dead clock battery).
struct StepCase {
    const char *name;
    int64_t serverAheadSeconds;
    std::optional<uint32_t> threshold;
    bool allowStep;
    int64_t localOffsetMs; // the simulated clock against the real one
    bool set;
};

void PrintTo(const StepCase &c, std::ostream *os) { *os << c.name; }

class PanicThreshold : public Spoofing, public ::testing::WithParamInterface<StepCase> {};

TEST_P(PanicThreshold, DecidesTheStep)
{
    shortTiming();
    const StepCase &c = GetParam();
    if (c.threshold) {
        ASSERT_TRUE(writableStore().setNumber(lcs::kPanicThreshold, *c.threshold));
    }
    NtpFaultPeer peer(Fault::None, 2, c.serverAheadSeconds);
    setSimulatedOffset(c.localOffsetMs);
    auto settings = ntpOnly(peer.address());
    lcs::ExchangeOptions options;
    options.allowStep = c.allowStep;
    lcs::RunSynchronization(&settings, options);
    const int64_t expected = c.serverAheadSeconds * 1000;
    if (c.set) {
        EXPECT_NEAR(double(simulatedOffset()), double(expected), 50.0);
        EXPECT_EQ(mask(), lcs::MASK_PRIMARY_NTP_USED);
        EXPECT_EQ(event(lcs::EVT_STEP_REFUSED), nullptr);
        return;
    }
    EXPECT_EQ(simulatedOffset(), c.localOffsetMs);
    EXPECT_EQ(mask(), 0u);
    EXPECT_EQ(error(), "The server's time is further from the local clock than the panic threshold allows.");
    EXPECT_EQ(eventIds(), (std::vector<uint32_t>{lcs::EVT_STEP_REFUSED, lcs::EVT_NOT_SET}));
    const lcs::ReportedEvent *refused = event(lcs::EVT_STEP_REFUSED);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(textArgument(refused, 0), peer.address());
    // Both times, as calendar text: the local one and the server's.
    const int64_t local = clk::fileTimeFromUnixMs(clk::realUnixMs() + c.localOffsetMs);
    const int64_t server = local + (expected - c.localOffsetMs) * clk::kTicksPerMs;
    EXPECT_EQ(textArgument(refused, 1).substr(0, 4), std::to_string(clk::toCalendar(local).year));
    EXPECT_EQ(textArgument(refused, 2).substr(0, 4), std::to_string(clk::toCalendar(server).year));
    EXPECT_EQ(integerArgument(refused, 4), int32_t(c.threshold.value_or(1000)));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PanicThreshold,
    ::testing::Values(
        StepCase{"FiveYearsAheadRefused", kFiveYears, std::nullopt, false, 0, false},
        StepCase{"FiveYearsBehindRefused", -kFiveYears, std::nullopt, false, 0, false},
        StepCase{"JustOverTheDefault", 1010, std::nullopt, false, 0, false},
        StepCase{"JustUnderTheDefault", 990, std::nullopt, false, 0, true},
        StepCase{"ALowerThreshold", 120, 60u, false, 0, false},
        StepCase{"ThresholdOff", kFiveYears, 0u, false, 0, true},
        StepCase{"AllowedByTheCaller", kFiveYears, std::nullopt, true, 0, true},
        // The local clock thirty years back, before this build: any step.
        StepCase{"LocalClockBeforeTheBuild", 0, std::nullopt, false, -int64_t(30) * 365 * 86400 * 1000, true}),
    [](const auto &instance) { return std::string(instance.param.name); });

// A five-year step fits no 32-bit count of milliseconds: "Correction"
// holds the nearest value it can, and the event the whole one.
TEST_F(Spoofing, HugeCorrectionIsStoredSaturatedAndReportedWhole)
{
    shortTiming();
    NtpFaultPeer peer(Fault::None, 2, kFiveYears);
    auto settings = ntpOnly(peer.address());
    lcs::ExchangeOptions options;
    options.allowStep = true;
    lcs::RunSynchronization(&settings, options);
    EXPECT_EQ(store().number(lcs::kCorrection), uint32_t(INT32_MAX));
    const lcs::ReportedEvent *set = event(lcs::EVT_SET_MS);
    ASSERT_NE(set, nullptr);
    const std::string whole = textArgument(set, 1);
    ASSERT_NE(whole, "<not text>");
    EXPECT_NEAR(std::stod(whole), double(kFiveYears) * 1000, 100.0);
    std::string out;
    ASSERT_EQ(runProgram({binaryDir() + "/clocksync/lcs", "status"}, &out), 0);
    EXPECT_NE(out.find("corrected by: 2147483647 msec or more"), std::string::npos) << out;
}

// After the NTP era wraps (2036-02-07 06:28:16 UTC) a server two seconds
// ahead is two seconds ahead, not 136 years behind.
TEST_F(Spoofing, AcrossTheEraWrap)
{
    shortTiming();
    const int64_t wrapMs = (int64_t(1) << 32) * 1000 - int64_t(2'208'988'800) * 1000; // Unix ms of the wrap
    const int64_t localOffset = wrapMs - 1000 - clk::realUnixMs(); // one second before the wrap
    NtpFaultPeer peer(Fault::None, 2, (localOffset + 3000) / 1000);
    setSimulatedOffset(localOffset);
    auto settings = ntpOnly(peer.address());
    lcs::RunSynchronization(&settings);
    EXPECT_EQ(mask(), lcs::MASK_PRIMARY_NTP_USED);
    ASSERT_NE(event(lcs::EVT_SET_MS), nullptr);
    EXPECT_NEAR(integerArgument(event(lcs::EVT_SET_MS), 1), 3000, 1100);
}

// A closed port answers with ICMP port unreachable: that server fails at
// once, without five requests two seconds apart.
TEST_F(Spoofing, ClosedPortFailsAtOnce)
{
    auto settings = ntpOnly("127.0.0.1:" + std::to_string(freeLoopbackPort(SOCK_DGRAM)));
    auto started = std::chrono::steady_clock::now();
    lcs::RunSynchronization(&settings);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)); // ten without it
    EXPECT_EQ(mask(), lcs::MASK_PRIMARY_NTP_FAILED);
    EXPECT_EQ(eventIds(), (std::vector<uint32_t>{lcs::EVT_NTP_SILENT, lcs::EVT_NOT_SET}));
}

} // namespace
