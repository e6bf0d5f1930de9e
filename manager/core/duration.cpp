#include "manager/core/duration.h"

#include <kavtec/kvkrb5.h>

#include "manager/core/library.h"

namespace kvkapps {

HoursMinutesSeconds splitDuration(const QString &text, const QString &unitLetters)
{
    HoursMinutesSeconds out;
    long long runningHours = 0;
    const int length = int(text.size());
    int i = 0;
    while (i < length) {
        long long n = 0;
        while (i < length && text[i] >= u'0' && text[i] <= u'9') {
            n = n * 10 + (text[i].unicode() - u'0');
            if (n > 1000000000)
                n = 1000000000; // keeps the sums within an int
            ++i;
        }
        int unit = int(unitLetters.size());
        if (i < length) {
            const int found = int(unitLetters.indexOf(text[i].toLower()));
            if (found >= 0)
                unit = found;
            ++i;
        }
        switch (unit) {
        case 0:
            runningHours += 168 * n;
            out.hours = int(std::min<long long>(runningHours, 1000000000));
            break;
        case 1:
            runningHours += 24 * n;
            out.hours = int(std::min<long long>(runningHours, 1000000000));
            break;
        case 3:
            out.minutes = int(n);
            break;
        case 4:
            out.seconds = int(n);
            break;
        default: // hours, or a character that is not a unit letter
            out.hours = int(std::min<long long>(runningHours + n, 1000000000));
            break;
        }
    }
    return out;
}

HoursMinutesSeconds splitDuration(const QString &text)
{
    char *letters = k5osRCString(K5_TEXT_UNIT_LETTERS, nullptr);
    const QString units = letters && *letters ? QString::fromUtf8(letters) : QStringLiteral("wdhms");
    kvFree(letters); // strings of k5osRCString go back through the crypto library's release
    return splitDuration(text, units);
}

HoursMinutesSeconds fieldsFromSeconds(int seconds)
{
    if (seconds <= 0)
        return {};
    return splitDuration(durationText(seconds));
}

namespace {

int readField(const QString &text, int maximum)
{
    bool ok = false;
    const long long value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 0 || value > maximum)
        return maximum + 1;
    return int(value);
}

} // namespace

int readHoursField(const QString &text) { return std::min(readField(text, kMaxHours - 1), kMaxHours); }
int readMinutesOrSecondsField(const QString &text) { return readField(text, kMaxMinutes); }

int lifetimeSeconds(const HoursMinutesSeconds &f) { return f.hours * 3600 + f.minutes * 60 + f.seconds; }

} // namespace kvkapps
