// One synchronization run: NTP on both servers first, then the TIME
// protocol on the primary and the secondary while the clock is still unset;
// the outcome goes to "Set Time Mask" and "Error", and the update event
// tells every open Synchronize page.
#include "clocksync/engine/engine.h"

#include "clocksync/engine/event_report.h"
#include "clocksync/engine/messages.h"
#include "clocksync/engine/ntp_exchange.h"
#include "clocksync/engine/time_packets.h"
#include "clocksync/engine/time_protocol.h"
#include "platform/ipc/ipc.h"

#include <atomic>
#include <mutex>

namespace kavtec::lcs {

namespace {

std::atomic<bool> g_networkOk{true};
std::mutex g_progressMutex;
SyncProgress *g_progress = nullptr;

} // namespace

EngineTiming &engineTiming()
{
    static EngineTiming timing;
    return timing;
}

void setSyncProgress(SyncProgress *page)
{
    std::lock_guard lock(g_progressMutex);
    g_progress = page;
}

void notifySyncButton(bool enabled)
{
    std::lock_guard lock(g_progressMutex);
    if (g_progress)
        g_progress->setSyncButtonEnabled(enabled);
}

void notifyIndicator(Indicator indicator, IndicatorState state)
{
    std::lock_guard lock(g_progressMutex);
    if (g_progress)
        g_progress->setIndicator(indicator, state);
}

bool networkOk() { return g_networkOk; }

void clearNetworkOk()
{
    g_networkOk = false;
    reportEvent(EVT_CONTINUOUS_OFF, EVENT_ERROR);
}

int RunSynchronization(const ServerSettings *given, const ExchangeOptions &runOptions)
{
    ExchangeOptions options = runOptions;
    options.dryRun = false;
    g_networkOk = true;
    notifySyncButton(false);
    ServerSettings settings = given ? *given : readServerSettings();
    ntpEraOrigin();

    unsigned reason = IDS_NOT_CONFIGURED;
    uint32_t mask = 0;
    bool clockSet = false;
    for (int i = 0; i < 4; ++i)
        notifyIndicator(Indicator(i), IndicatorState::Idle);
    const std::string primaryNtp = settings.primaryNtp ? settings.primaryAddress : std::string();
    const std::string secondaryNtp = settings.secondaryNtp ? settings.secondaryAddress : std::string();
    if (!primaryNtp.empty())
        notifyIndicator(Indicator::PrimaryNtp, IndicatorState::Working);
    if (!secondaryNtp.empty())
        notifyIndicator(Indicator::SecondaryNtp, IndicatorState::Working);

    if (!primaryNtp.empty() || !secondaryNtp.empty()) {
        NtpResult ntp = NtpExchange(primaryNtp, secondaryNtp, options);
        reason = ntp.reason;
        clockSet = ntp.clockSet;
        struct Side {
            const std::string &name;
            Indicator indicator;
            uint32_t replied, used, maskUsed, maskFailed;
        } sides[] = {
            {primaryNtp, Indicator::PrimaryNtp, NTP_PRIMARY_REPLIED, NTP_PRIMARY_USED, MASK_PRIMARY_NTP_USED,
             MASK_PRIMARY_NTP_FAILED},
            {secondaryNtp, Indicator::SecondaryNtp, NTP_SECONDARY_REPLIED, NTP_SECONDARY_USED,
             MASK_SECONDARY_NTP_USED, MASK_SECONDARY_NTP_FAILED},
        };
        for (const Side &side : sides) {
            if (side.name.empty())
                continue;
            if (ntp.serverBits & side.used) {
                notifyIndicator(side.indicator, IndicatorState::Used);
                mask |= side.maskUsed;
            } else if (ntp.serverBits & side.replied) {
                notifyIndicator(side.indicator, IndicatorState::Idle);
            } else {
                notifyIndicator(side.indicator, IndicatorState::Failed);
                mask |= side.maskFailed;
            }
        }
    }

    struct TimeSide {
        bool asked;
        const std::string &address;
        Indicator indicator;
        uint32_t maskSet, maskFailed;
    } timeSides[] = {
        {settings.primaryTime, settings.primaryAddress, Indicator::PrimaryTime, MASK_PRIMARY_TIME_SET,
         MASK_PRIMARY_TIME_FAILED},
        {settings.secondaryTime, settings.secondaryAddress, Indicator::SecondaryTime, MASK_SECONDARY_TIME_SET,
         MASK_SECONDARY_TIME_FAILED},
    };
    for (const TimeSide &side : timeSides) {
        if (clockSet || !side.asked || side.address.empty())
            continue;
        notifyIndicator(side.indicator, IndicatorState::Working);
        if (TimeProtocolQuery(side.address, reason, options)) {
            clockSet = true;
            notifyIndicator(side.indicator, IndicatorState::Used);
            mask |= side.maskSet;
        } else {
            notifyIndicator(side.indicator, IndicatorState::Failed);
            mask |= side.maskFailed;
        }
    }

    {
        SettingsKey key(SettingsKey::Access::Write);
        key.setNumber(kSetTimeMask, mask);
        if (clockSet) {
            key.setText(kError, "");
        } else {
            std::string text = loadString(reason);
            key.setText(kError, text);
            reportEvent(EVT_NOT_SET, EVENT_WARNING, {text});
        }
    }

    notifySyncButton(true);
    ipc::NamedEvent::signalByName(kUpdateEventName);
    return g_networkOk ? 0 : 1;
}

} // namespace kavtec::lcs
