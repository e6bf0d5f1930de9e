// Scenarios against the fault peer: what real servers will not do. Each
// fault must leave the clock alone and end in the Part's reason, mask bits
// and events.
#include "clock_fixture.h"

#include "clocksync/engine/messages.h"
#include "peers/timeservers/time_servers.h"
#include "platform/ipc/ipc.h"

#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>

using namespace kavtec;
using namespace kavtec::test;
using Fault = NtpFaultPeer::Fault;

class FaultScenario : public ClockTest {};

// Real pacing: five requests two seconds apart, then the slot is retired.
TEST_F(FaultScenario, SilentServerGetsFiveRequestsTwoSecondsApart)
{
    NtpFaultPeer silent(Fault::Silent);
    setSimulatedOffset(1234);
    auto settings = ntpOnly(silent.address());
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(lcs::RunSynchronization(&settings), 0);
    auto took = std::chrono::steady_clock::now() - started;
    auto arrivals = silent.arrivals();
    ASSERT_EQ(arrivals.size(), 5u);
    // Two seconds apart on average over the four gaps; a single gap may be
    // stretched or shortened by a wake-up that a loaded machine delays.
    EXPECT_GE(arrivals.back() - arrivals.front(), 7900);
    EXPECT_LE(arrivals.back() - arrivals.front(), 10000);
    for (size_t i = 1; i < arrivals.size(); ++i) {
        EXPECT_GE(arrivals[i] - arrivals[i - 1], 1000) << i;
        EXPECT_LE(arrivals[i] - arrivals[i - 1], 3000) << i;
    }
    EXPECT_LT(took, std::chrono::seconds(20)); // retired at the tenth tick after the fifth request, not later
    EXPECT_EQ(simulatedOffset(), 1234);
    EXPECT_EQ(mask(), lcs::MASK_PRIMARY_NTP_FAILED);
    EXPECT_EQ(error(), "Could not communicate with NTP server(s).");
    EXPECT_EQ(eventIds(), (std::vector<uint32_t>{lcs::EVT_NTP_SILENT, lcs::EVT_NOT_SET}));
    EXPECT_EQ(textArgument(event(lcs::EVT_NTP_SILENT), 0), silent.address());
    EXPECT_EQ(textArgument(event(lcs::EVT_NOT_SET), 0), "Could not communicate with NTP server(s).");
}

struct NtpFaultCase {
    const char *name;
    Fault fault;
    bool replied; // counted as a reply, only not used
};

void PrintTo(const NtpFaultCase &c, std::ostream *os) { *os << c.name; }

class NtpFaults : public FaultScenario, public ::testing::WithParamInterface<NtpFaultCase> {};

TEST_P(NtpFaults, ClockUntouched)
{
    shortTiming();
    NtpFaultPeer peer(GetParam().fault);
    setSimulatedOffset(-800);
    auto settings = ntpOnly("", peer.address()); // as the secondary
    lcs::RunSynchronization(&settings);
    EXPECT_EQ(simulatedOffset(), -800);
    EXPECT_EQ(peer.arrivals().size(), 5u);
    if (GetParam().replied) {
        EXPECT_EQ(mask(), 0u);
        EXPECT_EQ(error(), "The time was not used from the NTP server(s).");
        EXPECT_EQ(eventIds(), (std::vector<uint32_t>{lcs::EVT_NTP_UNUSED, lcs::EVT_NOT_SET}));
    } else {
        EXPECT_EQ(mask(), lcs::MASK_SECONDARY_NTP_FAILED);
        EXPECT_EQ(error(), "Could not communicate with NTP server(s).");
        EXPECT_EQ(eventIds(), (std::vector<uint32_t>{lcs::EVT_NTP_SILENT, lcs::EVT_NOT_SET}));
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, NtpFaults,
                         ::testing::Values(NtpFaultCase{"WrongVersion", Fault::WrongVersion, false},
                                           NtpFaultCase{"WrongMode", Fault::WrongMode, false},
                                           NtpFaultCase{"Stratum16", Fault::Stratum16, false},
                                           NtpFaultCase{"LongDatagram", Fault::LongDatagram, false},
                                           NtpFaultCase{"OtherAddress", Fault::OtherAddress, false},
                                           NtpFaultCase{"WrongOriginate", Fault::WrongOriginate, false},
                                           NtpFaultCase{"Leap3", Fault::Leap3, true},
                                           NtpFaultCase{"OldReference", Fault::OldReference, true}),
                         [](const auto &instance) { return std::string(instance.param.name); });

TEST_F(FaultScenario, SoundPeerBesideSilentOneIsUsed)
{
    shortTiming();
    NtpFaultPeer silent(Fault::Silent);
    NtpFaultPeer sound(Fault::None);
    setSimulatedOffset(2500);
    auto settings = ntpOnly(silent.address(), sound.address());
    lcs::RunSynchronization(&settings);
    EXPECT_EQ(mask(), lcs::MASK_PRIMARY_NTP_FAILED | lcs::MASK_SECONDARY_NTP_USED);
    // The peer is a thread of this process, stamping its replies when it is
    // scheduled: looser than a real server.
    EXPECT_LE(std::llabs(simulatedOffset()), 25);
    EXPECT_EQ(eventIds(), (std::vector<uint32_t>{lcs::EVT_NTP_SILENT, lcs::EVT_SET_MS}));
    EXPECT_EQ(error(), "");
}

TEST_F(FaultScenario, NothingConfiguredSendsNothing)
{
    NtpFaultPeer peer(Fault::None);
    lcs::ServerSettings settings;
    settings.primaryAddress = peer.address(); // no protocol checked
    settings.secondaryNtp = true;             // a protocol without an address
    settings.secondaryTime = true;
    lcs::RunSynchronization(&settings);
    EXPECT_TRUE(peer.arrivals().empty());
    EXPECT_EQ(mask(), 0u);
    EXPECT_EQ(error(), "Time servers and/or protocols not configured.");
    EXPECT_EQ(eventIds(), (std::vector<uint32_t>{lcs::EVT_NOT_SET}));
}

TEST_F(FaultScenario, UnresolvedNameIsSkipped)
{
    shortTiming();
    auto settings = ntpOnly("no-such-host.invalid", "300.1.1.1");
    lcs::RunSynchronization(&settings);
    EXPECT_EQ(eventIds(), (std::vector<uint32_t>{lcs::EVT_UNRESOLVED, lcs::EVT_UNRESOLVED, lcs::EVT_NOT_SET}));
    EXPECT_EQ(mask(), lcs::MASK_PRIMARY_NTP_FAILED | lcs::MASK_SECONDARY_NTP_FAILED);
    EXPECT_EQ(error(), "Could not communicate with NTP server(s).");
}

struct TimeFaultCase {
    const char *name;
    TimeFaultPeer::Fault fault;
    uint32_t value;
    std::string expectedError;
    std::vector<uint32_t> expectedEvents;
};

void PrintTo(const TimeFaultCase &c, std::ostream *os) { *os << c.name; }

class TimeFaults : public FaultScenario, public ::testing::WithParamInterface<TimeFaultCase> {};

TEST_P(TimeFaults, ClockUntouched)
{
    shortTiming();
    TimeFaultPeer peer(GetParam().fault, GetParam().value);
    setSimulatedOffset(4000);
    lcs::ServerSettings settings;
    settings.primaryAddress = peer.address();
    settings.primaryTime = true;
    auto started = std::chrono::steady_clock::now();
    lcs::RunSynchronization(&settings);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)); // the time-out holds
    EXPECT_EQ(simulatedOffset(), 4000);
    EXPECT_EQ(mask(), lcs::MASK_PRIMARY_TIME_FAILED);
    EXPECT_EQ(error(), GetParam().expectedError);
    EXPECT_EQ(eventIds(), GetParam().expectedEvents);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TimeFaults,
    ::testing::Values(
        // An answer at 1980-01-01 or before is ignored: no event of its own,
        // the reason stays what it was.
        TimeFaultCase{"AtTheFloor", TimeFaultPeer::Fault::Value, 0x96792480u,
                      "Time servers and/or protocols not configured.", {lcs::EVT_NOT_SET}},
        TimeFaultCase{"Before1980", TimeFaultPeer::Fault::Value, 0x80000000u,
                      "Time servers and/or protocols not configured.", {lcs::EVT_NOT_SET}},
        // Nearest today's clock, 0 is 2036-02-07 (the next era): years away,
        // so the step is refused.
        TimeFaultCase{"ZeroIsTheNextEra", TimeFaultPeer::Fault::Value, 0,
                      "The server's time is further from the local clock than the panic threshold allows.",
                      {lcs::EVT_STEP_REFUSED, lcs::EVT_NOT_SET}},
        TimeFaultCase{"Short", TimeFaultPeer::Fault::Short, 0xEED26AADu, "Response not received from Time server.",
                      {lcs::EVT_TIME_SILENT, lcs::EVT_NOT_SET}},
        TimeFaultCase{"NeverSends", TimeFaultPeer::Fault::Silent, 0, "Response not received from Time server.",
                      {lcs::EVT_TIME_SILENT, lcs::EVT_NOT_SET}}),
    [](const auto &instance) { return std::string(instance.param.name); });

TEST_F(FaultScenario, TimeServerNotListening)
{
    shortTiming();
    lcs::ServerSettings settings;
    settings.primaryAddress = "127.0.0.1:" + std::to_string(freeLoopbackPort(SOCK_STREAM));
    settings.primaryTime = true;
    lcs::RunSynchronization(&settings);
    EXPECT_EQ(mask(), lcs::MASK_PRIMARY_TIME_FAILED);
    EXPECT_EQ(error(), "Could not connect to Time server.");
    EXPECT_EQ(eventIds(), (std::vector<uint32_t>{lcs::EVT_NO_CONNECT, lcs::EVT_NOT_SET}));
    EXPECT_EQ(textArgument(event(lcs::EVT_NO_CONNECT), 0), settings.primaryAddress);
}

// NTP silent, the primary's TIME fails, the secondary's TIME answers.
TEST_F(FaultScenario, TimeFallbackInOrder)
{
    shortTiming();
    TimeFaultPeer shortPeer(TimeFaultPeer::Fault::Short, 1);
    TimeFaultPeer sound(TimeFaultPeer::Fault::Now); // the real clock's whole seconds
    setSimulatedOffset(-1500);
    lcs::ServerSettings settings;
    settings.primaryAddress = shortPeer.address();
    settings.primaryTime = true;
    settings.primaryNtp = true; // nothing answers NTP on that port
    settings.secondaryAddress = sound.address();
    settings.secondaryTime = true;
    lcs::RunSynchronization(&settings);
    EXPECT_EQ(mask(), lcs::MASK_PRIMARY_NTP_FAILED | lcs::MASK_PRIMARY_TIME_FAILED | lcs::MASK_SECONDARY_TIME_SET);
    EXPECT_EQ(eventIds(), (std::vector<uint32_t>{lcs::EVT_NTP_SILENT, lcs::EVT_TIME_SILENT, lcs::EVT_SET_SECONDS}));
    EXPECT_EQ(error(), "");
    EXPECT_LE(std::llabs(simulatedOffset()), 1100); // whole seconds of the server
    EXPECT_EQ(store().boolean(lcs::kCorrectedToSeconds), true);
    const lcs::ReportedEvent *set = event(lcs::EVT_SET_SECONDS);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(textArgument(set, 0), sound.address());
    int32_t correctionMs = int32_t(store().number(lcs::kCorrection).value_or(0));
    EXPECT_EQ(integerArgument(set, 1), correctionMs / 1000); // truncated toward zero
}

// No socket can be made (here: no file descriptor is left): event 1005,
// NetworkOk cleared (event 1010), the run reports it.
TEST_F(FaultScenario, SocketFailureClearsNetworkOk)
{
#if defined(KAVTEC_SANITIZE_ADDRESS)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
    auto settings = ntpOnly("127.0.0.1:9");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> filler; // takes every descriptor left under the limit
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    int result = lcs::RunSynchronization(&settings);
    for (int fd : filler)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(lcs::networkOk());
    auto ids = eventIds();
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], lcs::EVT_NO_SOCKET);
    EXPECT_EQ(ids[1], lcs::EVT_CONTINUOUS_OFF);
    EXPECT_EQ(ids.back(), lcs::EVT_NOT_SET);
    // The next run starts with NetworkOk set again.
    lcs::ServerSettings none;
    EXPECT_EQ(lcs::RunSynchronization(&none), 0);
    EXPECT_TRUE(lcs::networkOk());
}

// The progress notifications a page receives, and the update event.
class Recorder : public lcs::SyncProgress {
public:
    void setSyncButtonEnabled(bool enabled) override { log.push_back(enabled ? "button on" : "button off"); }
    void setIndicator(lcs::Indicator i, lcs::IndicatorState s) override
    {
        static const char *states[] = {"idle", "failed", "used", "working"};
        log.push_back("indicator " + std::to_string(int(i)) + " " + states[int(s)]);
    }
    std::vector<std::string> log;
};

TEST_F(FaultScenario, ProgressAndUpdateEvent)
{
    shortTiming();
    NtpFaultPeer sound(Fault::None);
    TimeFaultPeer unused(TimeFaultPeer::Fault::Value, 0xEED26AADu);
    Recorder page;
    lcs::setSyncProgress(&page);
    ipc::NamedEvent update(lcs::kUpdateEventName);
    lcs::ServerSettings settings = ntpOnly(sound.address());
    settings.secondaryAddress = unused.address();
    settings.secondaryTime = true;
    lcs::RunSynchronization(&settings);
    lcs::setSyncProgress(nullptr);
    EXPECT_EQ(page.log, (std::vector<std::string>{"button off", "indicator 0 idle", "indicator 1 idle",
                                                  "indicator 2 idle", "indicator 3 idle", "indicator 0 working",
                                                  "indicator 0 used", "button on"}));
    EXPECT_TRUE(update.wait(0));
    EXPECT_FALSE(update.wait(0)); // auto-reset
}
