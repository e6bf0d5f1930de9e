// The largest step the engine takes on its own. A server whose time is far
// from the local clock is more likely a forgery or a broken server than a
// clock that drifted that far, so beyond the panic threshold the clock is
// left alone, unless the local clock is older than this build (its battery
// died and it restarted in the past) or the caller allowed the step.
#pragma once

#include <cstdint>

namespace kavtec::lcs {

// "Panic Threshold" in the settings store: seconds (REG_DWORD), default
// 1000; 0 means no limit.
inline constexpr const char *kPanicThreshold = "Panic Threshold";
constexpr uint32_t kDefaultPanicThresholdSeconds = 1000;
uint32_t panicThresholdSeconds();

// The time this program was built, as a file time.
int64_t buildFileTime();

enum class StepPermission { WithinLimit, Any };

// A correction (file-time units) from the local time `before` that may be
// applied under `permission`.
bool stepAllowed(int64_t correction, int64_t before, StepPermission permission);

} // namespace kavtec::lcs
