// State of the applet module in one process: the module itself (for help
// and language files), the privilege check, and the run started by
// "Synchronize Now", which the module waits for before it is unloaded.
#pragma once

#include <cstdint>

#include "clocksync/engine/settings_store.h"
#include "common/module.h"

namespace kavtec::lcs {

const Module &appletModule();
constexpr uint64_t kAppletVersion = (uint64_t(6) << 48) | (uint64_t(20) << 32);
inline constexpr const char *kHelpFile = "LCS.HLP";

// May this process set the system time? Computed once and kept.
bool timePrivilege();
void setTimePrivilegeForTests(int privileged); // -1: ask again

// Starts a run with the page's settings on a new thread (one at a time).
void startPageRun(const ServerSettings &settings);
bool pageRunActive();
void waitForPageRun();

// The help context map of all pages: {control, topic} pairs ending in 0, 0.
extern const uint32_t kHelpIds[];

} // namespace kavtec::lcs
