#include "clocksync/applet/apply_settings.h"

#include "clocksync/engine/settings_store.h"

#include <charconv>

namespace kavtec::lcs {

bool parseAccuracy(const std::string &text, unsigned &out)
{
    size_t begin = text.find_first_not_of(' ');
    size_t end = text.find_last_not_of(' ');
    if (begin == std::string::npos)
        return false;
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end + 1, value);
    if (ec != std::errc() || ptr != text.data() + end + 1 || value < kAccuracyMinimum || value > kAccuracyMaximum)
        return false;
    out = value;
    return true;
}

ApplyOutcome applySettings(const PageSettings &page, ServiceControl &service)
{
    ApplyOutcome outcome;
    unsigned accuracy = 0;
    if (!parseAccuracy(page.accuracyText, accuracy)) {
        outcome.result = ApplyResult::AccuracyOutOfRange;
        return outcome;
    }
    SettingsKey key(SettingsKey::Access::Write);
    if (!key.isOpen()) {
        outcome.result = ApplyResult::StoreNotWritable;
        return outcome;
    }
    key.setNumber(kAccuracy, accuracy);
    if (page.automatic) {
        if (page.continuous) {
            key.setNumber(kAutomatic, 2);
            service.stop();
            service.disable();
            outcome.service = service.install();
            if (outcome.service.ok())
                outcome.service = service.start();
        } else {
            key.setNumber(kAutomatic, 1);
            service.stop();
            outcome.service = service.install();
        }
        if (!outcome.service.ok())
            outcome.result = ApplyResult::ServiceFailed;
    } else {
        key.setNumber(kAutomatic, 0);
        service.stop();
        service.disable();
    }
    key.setText(kPrimaryAddress, page.primaryAddress);
    key.setText(kSecondaryAddress, page.secondaryAddress);
    key.setBoolean(kPrimaryNtp, page.primaryNtp);
    key.setBoolean(kPrimaryTime, page.primaryTime);
    key.setBoolean(kSecondaryNtp, page.secondaryNtp);
    key.setBoolean(kSecondaryTime, page.secondaryTime);
    return outcome;
}

} // namespace kavtec::lcs
