// Setting the system clock from a server's answer and recording it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "clocksync/engine/step_limit.h"

namespace kavtec::lcs {

// With a new time (file time, whole milliseconds): set the clock to it; the
// correction is that time minus the time before. Without: set the clock to
// now + offset (file-time units); the correction is the offset. On success
// writes "Time", "Correction" (ms), "Corrected to seconds", reports event
// 1000 (or 1001 in seconds) and tells the desktop's windows the time
// changed. On failure reports event 1002 and leaves the store alone. A
// correction beyond the panic threshold that `permission` does not allow is
// not applied: event 1011 names both times.
enum class SetClockResult { Set, Failed, StepRefused };
SetClockResult SetClock(const std::string &serverName, std::optional<int64_t> newTime, int64_t offset,
                        bool inSeconds, StepPermission permission = StepPermission::WithinLimit);

// "Correction" is a 32-bit number of milliseconds: a larger one is stored
// as the nearest value it holds.
int32_t saturatedMs(int64_t ms);

// WM_TIMECHANGE.
constexpr uint32_t kTimeChangeMessage = 0x001E;
// Posts WM_TIMECHANGE to every window endpoint of this desktop.
void broadcastTimeChange();

} // namespace kavtec::lcs
