#include "clocksync/engine/set_clock.h"

#include "clocksync/engine/event_report.h"
#include "clocksync/engine/messages.h"
#include "clocksync/engine/priority.h"
#include "clocksync/engine/settings_store.h"
#include "platform/clock/file_time.h"
#include "platform/clock/system_clock.h"
#include "platform/ipc/ipc.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <string_view>

namespace kavtec::lcs {

namespace {

std::string utcText(int64_t fileTime)
{
    clk::CalendarTime t = clk::toCalendar(fileTime);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return text;
}

// A number of milliseconds as the event's argument: an integer when it
// fits 32 bits, else its full decimal text.
EventArgument msArgument(int64_t ms)
{
    if (ms >= INT32_MIN && ms <= INT32_MAX)
        return int32_t(ms);
    return std::to_string(ms);
}

} // namespace

int32_t saturatedMs(int64_t ms)
{
    return ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : int32_t(ms);
}

SetClockResult SetClock(const std::string &serverName, std::optional<int64_t> newTime, int64_t offset,
                        bool inSeconds, StepPermission permission)
{
    int64_t target = 0;
    int64_t correction = 0;
    bool set = false;
    {
        RealTimePriority priority;
        const int64_t before = clk::nowFileTime();
        if (newTime) {
            target = *newTime;
            correction = target - before;
        } else {
            target = before + offset;
            correction = offset;
        }
        // The clock keeps whole milliseconds, as the calendar form does.
        target -= ((target % clk::kTicksPerMs) + clk::kTicksPerMs) % clk::kTicksPerMs;
        if (!stepAllowed(correction, before, permission)) {
            const int64_t seconds = correction / clk::kTicksPerSecond;
            reportEvent(EVT_STEP_REFUSED, EVENT_WARNING,
                        {serverName, utcText(before), utcText(target),
                         (seconds > 0 ? "+" : "") + std::to_string(seconds),
                         int32_t(panicThresholdSeconds())});
            return SetClockResult::StepRefused;
        }
        set = clk::setFileTime(target);
    }
    const int64_t correctionMs = correction / clk::kTicksPerMs;
    if (!set) {
        clk::CalendarTime t = clk::toCalendar(target);
        char text[96];
        std::snprintf(text, sizeof text, "Y:%d, M:%d, D:%d, H:%d, M:%d, S:%d", t.year, t.month, t.day, t.hour,
                      t.minute, t.second);
        reportEvent(EVT_SET_FAILED, EVENT_ERROR, {std::string(text)});
        return SetClockResult::Failed;
    }
    SettingsKey key(SettingsKey::Access::Write);
    if (key.isOpen()) {
        key.setTime(kTime, target);
        key.setNumber(kCorrection, uint32_t(saturatedMs(correctionMs)));
        key.setBoolean(kCorrectedToSeconds, inSeconds);
    }
    if (inSeconds)
        reportEvent(EVT_SET_SECONDS, EVENT_INFORMATION, {serverName, msArgument(correctionMs / 1000)});
    else
        reportEvent(EVT_SET_MS, EVENT_INFORMATION, {serverName, msArgument(correctionMs)});
    broadcastTimeChange();
    return SetClockResult::Set;
}

void broadcastTimeChange()
{
    std::string dir = ipc::runDir();
    if (dir.empty())
        return;
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (!name.starts_with("wnd-"))
            continue;
        uint32_t handle = 0;
        auto [ptr, ec] = std::from_chars(name.data() + 4, name.data() + name.size(), handle);
        if (ec == std::errc() && ptr == name.data() + name.size())
            ipc::postWindowMessage(handle, ipc::WindowMessage{kTimeChangeMessage, 0, 0});
    }
    ::closedir(d);
}

} // namespace kavtec::lcs
