// Setting the system clock from a server's answer and recording it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavtec::lcs {

// With a new time (file time, whole milliseconds): set the clock to it; the
// correction is that time minus the time before. Without: set the clock to
// now + offset (file-time units); the correction is the offset. On success
// writes "Time", "Correction" (ms), "Corrected to seconds", reports event
// 1000 (or 1001 in seconds) and tells the desktop's windows the time
// changed. On failure reports event 1002 and leaves the store alone.
bool SetClock(const std::string &serverName, std::optional<int64_t> newTime, int64_t offset, bool inSeconds);

// WM_TIMECHANGE.
constexpr uint32_t kTimeChangeMessage = 0x001E;
// Posts WM_TIMECHANGE to every window endpoint of this desktop.
void broadcastTimeChange();

} // namespace kavtec::lcs
