// The synchronization engine of the time applet: one synchronization run
// asks up to two servers by NTP (both at once) and, as a fall-back, by the
// TIME protocol (primary, then secondary), sets the clock from the best
// answer and records the outcome in the settings store and the event log.
#pragma once

#include <cstdint>

#include "clocksync/engine/ntp_exchange.h"
#include "clocksync/engine/settings_store.h"

namespace kavtec::lcs {

// The four server indicators of the Synchronize page (controls 1000-1003).
enum class Indicator { PrimaryNtp = 0, SecondaryNtp = 1, PrimaryTime = 2, SecondaryTime = 3 };
enum class IndicatorState { Idle = 0, Failed = 1, Used = 2, Working = 3 };

// Progress notifications to the Synchronize page of this process. The page
// implements this and registers itself while it exists; calls come from the
// run's thread.
class SyncProgress {
public:
    virtual ~SyncProgress() = default;
    virtual void setSyncButtonEnabled(bool enabled) = 0;
    virtual void setIndicator(Indicator indicator, IndicatorState state) = 0;
};
void setSyncProgress(SyncProgress *page); // nullptr: no page

// "Set Time Mask" bits.
enum MaskBits : uint32_t {
    MASK_PRIMARY_TIME_SET = 0x01,
    MASK_PRIMARY_TIME_FAILED = 0x02,
    MASK_PRIMARY_NTP_USED = 0x04,
    MASK_PRIMARY_NTP_FAILED = 0x08,
    MASK_SECONDARY_TIME_SET = 0x10,
    MASK_SECONDARY_TIME_FAILED = 0x20,
    MASK_SECONDARY_NTP_USED = 0x40,
    MASK_SECONDARY_NTP_FAILED = 0x80,
};

// Runs with settings (as shown on the page) or, with nullptr, with the
// settings read from the store. 0 when NetworkOk is still set at the end,
// 1 when a socket could not be created. options.allowStep lets the run
// step the clock beyond the panic threshold (dryRun is not for runs).
int RunSynchronization(const ServerSettings *settings, const ExchangeOptions &options = {});

// NetworkOk: cleared only when a socket cannot be created (event 1010).
bool networkOk();
void clearNetworkOk();

// Pacing of the exchanges. The tick is the request timer's period (never
// below 200 ms in a product); the time-out bounds the TIME protocol's
// connection and its receive. Tests of silent peers shorten both.
struct EngineTiming {
    int tickMinimumMs = 200;
    int tcpTimeoutMs = 5000;
};
EngineTiming &engineTiming();

// The named event every run signals at its end.
inline constexpr const char *kUpdateEventName = "Lumetra_ChronoSet_Update_Event";

// Notifications a run hands to the page, if any.
void notifySyncButton(bool enabled);
void notifyIndicator(Indicator indicator, IndicatorState state);

} // namespace kavtec::lcs
