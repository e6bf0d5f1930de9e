/*
 * Prints a status report to standard output and returns an exit status taken from the same
 * running() result as its first line. Settings are read through one key opened for reading, and a
 * missing value either falls back to a default or changes or drops its line, so a store without
 * any sync still gives a report. Stored file times are turned into Unix seconds before duration
 * and localTime format them.
 */
#include "clocksync/lcs/service_status.h"

#include "clocksync/engine/settings_store.h"
#include "clocksync/service/service_control.h"
#include "platform/clock/file_time.h"
#include "platform/clock/system_clock.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace kavtec::lcs {

namespace {

// "12 h", "2 h 30 min", "7 min 12 s": the largest units that are not 0.
std::string duration(int64_t seconds)
{
    // Each remainder drops what the larger unit already holds: 9000 s gives h 2 and m 30, printed
    // as "2 h 30 min".
    const int64_t d = seconds / 86400, h = seconds / 3600 % 24, m = seconds / 60 % 60, s = seconds % 60;
    std::string out;
    auto add = [&](int64_t n, const char *unit) {
        if (n)
            out += (out.empty() ? "" : " ") + std::to_string(n) + " " + unit;
    };
    add(d, "d");
    add(h, "h");
    add(m, "min");
    // From one hour upwards the seconds are left out, so 3605 s prints as "1 h".
    if (d == 0 && h == 0)
        add(s, "s");
    return out.empty() ? "0 s" : out;
}

std::string localTime(int64_t unixSeconds)
{
    time_t t = time_t(unixSeconds);
    tm local{};
    ::localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
    return text;
}

} // namespace

int printServiceStatus()
{
    auto control = makeServiceControl(serviceProgramPath());
    const bool running = control->running();
    SettingsKey key(SettingsKey::Access::Read);

    std::printf("Service:         %s (%s back end, %s)\n", running ? "running" : "not running", control->backEnd(),
                control->program().c_str());

    // The interval is the one the service asks the applet for
    // (ContinuousTimerValue): Accuracy, at least 10, times 43200 ms.
    const uint32_t mode = key.number(kAutomatic).value_or(0);
    uint32_t accuracy = key.number(kAccuracy).value_or(1000);
    if (accuracy < 10)
        accuracy = 10;
    // Widened before multiplying, since an accuracy of 100000 already gives 4320000000, beyond 32
    // bits. The default 1000 gives 43200000 ms, or "12 h".
    const int64_t intervalMs = int64_t(accuracy) * 43200;
    if (mode == 2)
        std::printf("Mode:            continuously, every %s (accuracy %u ms)\n", duration(intervalMs / 1000).c_str(),
                    accuracy);
    else if (mode == 1)
        std::printf("Mode:            once at system start-up\n");
    else
        std::printf("Mode:            manual\n");

    if (auto time = key.time(kTime)) {
        const int64_t at = clk::unixMsFromFileTime(*time) / 1000;
        const int64_t now = clk::unixMsFromFileTime(clk::nowFileTime()) / 1000;
        // A sync time later than now, as after the clock was set back, gets no age instead of a
        // negative one.
        std::string ago = now >= at ? " (" + duration(now - at) + " ago)" : "";
        std::printf("Last sync:       %s%s\n", localTime(at).c_str(), ago.c_str());
    } else {
        std::printf("Last sync:       never\n");
    }
    if (auto correction = key.number(kCorrection)) {
        // The number is stored unsigned and read back as signed: 4294966796 becomes -500. The two
        // extreme values are printed as a lower bound.
        const int32_t value = int32_t(*correction);
        const char *more = value == INT32_MAX || value == INT32_MIN ? " or more" : "";
        if (key.boolean(kCorrectedToSeconds).value_or(false))
            std::printf("Last correction: %+d s%s (to whole seconds)\n", value / 1000, more);
        else
            std::printf("Last correction: %+d ms%s\n", value, more);
    }
    auto error = key.text(kError);
    std::printf("Last error:      %s\n", error && !error->empty() ? error->c_str() : "none");
    return running ? 0 : 3;
}

} // namespace kavtec::lcs
