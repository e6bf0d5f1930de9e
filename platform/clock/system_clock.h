// The system clock as the time applet sees it: "now" with millisecond
// resolution in file-time units (100 ns since 1601-01-01 00:00 UTC), and
// setting it.
//
// When LCS_SIMULATED_CLOCK names a file, the clock is simulated: the file
// holds the simulated clock's offset from the real clock in milliseconds as
// one line of decimal text (a missing file reads as 0); every read of "now"
// adds it and every set rewrites it atomically (a new file renamed into
// place). The machine's real clock is then never touched. Without the
// variable, setting needs CAP_SYS_TIME and uses clock_settime.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kavtec::clk {

// The file named by LCS_SIMULATED_CLOCK, or empty when the clock is real.
KVPLATFORM_API std::string simulatedClockFile();

// The simulated offset in milliseconds (0 for a missing or unreadable file).
KVPLATFORM_API int64_t simulatedOffsetMs(const std::string &file);
// Rewrites the offset file atomically; false on failure (errno set).
KVPLATFORM_API bool writeSimulatedOffsetMs(const std::string &file, int64_t offsetMs);

// The real clock, milliseconds since 1970 (truncated).
KVPLATFORM_API int64_t realUnixMs();

// Now, in file-time units, truncated to whole milliseconds.
KVPLATFORM_API int64_t nowFileTime();

// Sets the clock to a file time (whole milliseconds are kept). False on
// failure with errno set (EPERM without the privilege).
KVPLATFORM_API bool setFileTime(int64_t fileTime);

// The process may set the real clock: CAP_SYS_TIME in its effective or
// permitted set. Not cached: a test may drop the capability.
KVPLATFORM_API bool hasTimePrivilege();

} // namespace kavtec::clk
