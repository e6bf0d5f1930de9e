// A private desktop for each clock test: its own machine store, runtime
// folder and a fresh simulated clock file (so nothing here can move the
// machine's clock), the events the engine reports, and helpers to read
// the settings store.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "clocksync/engine/engine.h"
#include "clocksync/engine/event_report.h"
#include "clocksync/engine/settings_store.h"
#include "kavtec/journal32.h"
#include "platform/clock/system_clock.h"
#include "peers/kdc/kdc_realm.h"

namespace kavtec::test {

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *sub : {"machine", "run", "peers"})
            std::filesystem::create_directories(dir_ / sub);
        ::chmod((dir_ / "run").c_str(), 0700);
        ::setenv("KAVTEC_MACHINE_DIR", (dir_ / "machine").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        clockFile_ = dir_ / "simulated-clock";
        ::setenv("LCS_SIMULATED_CLOCK", clockFile_.c_str(), 1);
        ASSERT_EQ(clk::simulatedClockFile(), clockFile_);
        lcs::setEventObserverForTests([this](const lcs::ReportedEvent &e) {
            std::lock_guard lock(mutex_);
            events_.push_back(e);
        });
        lcs::engineTiming() = lcs::EngineTiming{};
    }
    void TearDown() override
    {
        lcs::setEventObserverForTests(nullptr);
        lcs::engineTiming() = lcs::EngineTiming{};
    }

    // Silent peers: a 20 ms tick and a 300 ms TCP time-out instead of 200
    // ms and 5 s, so that five unanswered requests take one second.
    void shortTiming()
    {
        lcs::engineTiming().tickMinimumMs = 20;
        lcs::engineTiming().tcpTimeoutMs = 300;
    }

    void setSimulatedOffset(int64_t ms) { ASSERT_TRUE(clk::writeSimulatedOffsetMs(clockFile_, ms)); }
    int64_t simulatedOffset() const { return clk::simulatedOffsetMs(clockFile_); }

    std::vector<lcs::ReportedEvent> events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clearEvents()
    {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    std::vector<uint32_t> eventIds()
    {
        std::vector<uint32_t> ids;
        for (const auto &e : events())
            ids.push_back(e.eventId);
        return ids;
    }
    const lcs::ReportedEvent *event(uint32_t id)
    {
        std::lock_guard lock(mutex_);
        for (const auto &e : events_)
            if (e.eventId == id)
                return &e;
        return nullptr;
    }

    lcs::SettingsKey store() const { return lcs::SettingsKey(lcs::SettingsKey::Access::Read); }
    lcs::SettingsKey writableStore() const { return lcs::SettingsKey(lcs::SettingsKey::Access::Write); }
    uint32_t mask() const { return store().number(lcs::kSetTimeMask).value_or(0xFFFFFFFF); }
    std::string error() const { return store().text(lcs::kError).value_or("<missing>"); }

    static lcs::ServerSettings ntpOnly(const std::string &primary, const std::string &secondary = "")
    {
        lcs::ServerSettings s;
        s.primaryAddress = primary;
        s.primaryNtp = !primary.empty();
        s.secondaryAddress = secondary;
        s.secondaryNtp = !secondary.empty();
        return s;
    }

    // The messages of source 45 in the default event log, newest first.
    static std::vector<std::string> loggedMessages()
    {
        std::vector<std::string> out;
        QNHANDLE log = nullptr;
        if (QNOpenLog(nullptr, &log) != QN_OK)
            return out;
        QNEventRecord record;
        QNEventText text;
        for (int rc = QNReadNewest(log, &record, sizeof record); rc == QN_OK;
             rc = QNReadOlder(log, &record, sizeof record))
            if (record.source == 45 && QNFormatRecord(log, &record, &text, sizeof text) == QN_OK)
                out.push_back(text.message);
        QNCloseLog(log);
        return out;
    }

    std::string path(const std::string &name) const { return dir_ / name; }
    std::string peersDir() const { return dir_ / "peers"; }

private:
    TempDir dir_{"kvclock"};
    std::string clockFile_;
    std::mutex mutex_;
    std::vector<lcs::ReportedEvent> events_;
};

// An argument of an event (null when the event was not reported), or a
// marker that fails the comparison when it is missing or of the other kind.
// How far from the real server's time a run against a real server on
// loopback may leave the clock, in ms: the error is up to half the round
// trip's asymmetry, which scheduling on a loaded machine makes milliseconds
// (a run that corrects nothing is off by the whole offset).
inline constexpr int64_t kLoopbackToleranceMs = 25;

inline std::string textArgument(const lcs::ReportedEvent *e, size_t i)
{
    if (!e)
        return "<no such event>";
    return i < e->arguments.size() && std::holds_alternative<std::string>(e->arguments[i])
        ? std::get<std::string>(e->arguments[i])
        : std::string("<not text>");
}
inline int32_t integerArgument(const lcs::ReportedEvent *e, size_t i)
{
    if (!e)
        return INT32_MIN;
    return i < e->arguments.size() && std::holds_alternative<int32_t>(e->arguments[i])
        ? std::get<int32_t>(e->arguments[i])
        : INT32_MIN;
}

} // namespace kavtec::test
