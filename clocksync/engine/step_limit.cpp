/*
 * Decides whether a correction may be applied to the clock, weighing its size against a threshold
 * that is read from the settings store at the time of the check.
 */
#include "clocksync/engine/step_limit.h"

#include "clocksync/engine/settings_store.h"
#include "platform/clock/file_time.h"

namespace kavtec::lcs {

uint32_t panicThresholdSeconds()
{
    SettingsKey key(SettingsKey::Access::Read);
    return key.number(kPanicThreshold).value_or(kDefaultPanicThresholdSeconds);
}

int64_t buildFileTime() { return clk::fileTimeFromUnixMs(int64_t(KAVTEC_BUILD_TIME_UNIX) * 1000); }

bool stepAllowed(int64_t correction, int64_t before, StepPermission permission)
{
    if (permission == StepPermission::Any || before < buildFileTime())
        return true;
    const uint32_t threshold = panicThresholdSeconds();
    if (threshold == 0)
        return true;
    const int64_t magnitude = correction < 0 ? -correction : correction;
    // With the default of 1000 s the limit is 10,000,000,000 ticks, and a correction of exactly
    // that size still passes.
    return magnitude <= int64_t(threshold) * clk::kTicksPerSecond;
}

} // namespace kavtec::lcs
