// The module's exports, loaded with dlopen from C as the service does, and
// the privilege check with and without CAP_SYS_TIME.
#include "clock_fixture.h"

#include "clocksync/engine/messages.h"
#include "peers/timeservers/time_servers.h"

using namespace kavtec;
using namespace kavtec::test;

namespace {

std::string module() { return binaryDir() + "/clocksync/liblcs.so"; }
std::string probe() { return binaryDir() + "/tests/clocksync/lcs_exports_probe"; }
std::string clockProbe() { return binaryDir() + "/tests/clocksync/lcs_clock_probe"; }

std::string call(const std::vector<std::string> &argv)
{
    std::string out;
    int rc = runProgram(argv, &out);
    EXPECT_EQ(rc, 0) << argv.back();
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace

class Exports : public ClockTest {};

TEST_F(Exports, ModeAndInterval)
{
    struct Case {
        const char *what;
        std::optional<uint32_t> automatic, accuracy;
        std::string mode, interval;
    } cases[] = {
        {"nothing stored", {}, {}, "0", "43200000"},
        {"continuous, accuracy 5 raised to 10", 2, 5, "2", "432000"},
        {"once, accuracy 10", 1, 10, "1", "432000"},
        {"accuracy 5000", 0, 5000, "0", "216000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::unique_ptr<reg::Store> s;
            ASSERT_EQ(reg::Store::open(reg::Scope::Machine, s), reg::Status::Ok);
            s->deleteKey(lcs::kSettingsPath);
        }
        auto key = writableStore();
        if (c.automatic)
            key.setNumber(lcs::kAutomatic, *c.automatic);
        if (c.accuracy)
            key.setNumber(lcs::kAccuracy, *c.accuracy);
        EXPECT_EQ(call({probe(), module(), "mode"}), c.mode);
        EXPECT_EQ(call({probe(), module(), "interval"}), c.interval);
    }
}

TEST_F(Exports, ControlPanelMessages)
{
    // init, count, inquire, icon, name, description, -, data, other, stop, exit
    EXPECT_EQ(call({probe(), module(), "inquire"}), "1 1 0 100 2020 2005 0 0 1 0 0");
}

TEST_F(Exports, SyncClockRunsWithStoredSettings)
{
    ChronyServer chrony(peersDir(), 4);
    auto key = writableStore();
    key.setText(lcs::kPrimaryAddress, chrony.address());
    key.setBoolean(lcs::kPrimaryNtp, true);
    setSimulatedOffset(-4321);
    EXPECT_EQ(call({probe(), module(), "sync"}), "1");
    EXPECT_LE(std::llabs(simulatedOffset()), kLoopbackToleranceMs);
    EXPECT_EQ(mask(), lcs::MASK_PRIMARY_NTP_USED);
    EXPECT_NEAR(int32_t(store().number(lcs::kCorrection).value_or(0)), 4321, kLoopbackToleranceMs);
}

TEST_F(Exports, PrivilegeCheckWithAndWithoutCapSysTime)
{
    const std::vector<std::string> drop = {"/usr/bin/setpriv", "--inh-caps=-sys_time", "--bounding-set=-sys_time"};
    EXPECT_EQ(call({clockProbe(), "privilege"}), "yes"); // root here holds it
    auto without = drop;
    without.push_back(clockProbe());
    without.push_back("privilege");
    EXPECT_EQ(call(without), "no");

    // Without the privilege and without a simulated clock the real clock
    // refuses: event 1002 with the time that was to be set.
    std::string saved = ::getenv("LCS_SIMULATED_CLOCK");
    ::unsetenv("LCS_SIMULATED_CLOCK");
    without.back() = "set-real";
    std::string out = call(without);
    ::setenv("LCS_SIMULATED_CLOCK", saved.c_str(), 1);
    EXPECT_EQ(out.rfind("event 1002 Y:", 0), 0u) << out;
    EXPECT_NE(out.find(", M:"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 6), "failed");
}
