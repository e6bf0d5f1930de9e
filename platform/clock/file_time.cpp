#include "platform/clock/file_time.h"

namespace kavtec::clk {

namespace {

// Days since 1970-01-01 of a Gregorian date, and back (valid for any year of
// the proleptic calendar; eras of 400 years).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int &year, int &month, int &day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(int64_t(yoe) + era * 400 + (month <= 2));
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

int64_t fromCalendar(const CalendarTime &t)
{
    int64_t days = daysFromCivil(t.year, unsigned(t.month), unsigned(t.day));
    int64_t ms = ((days * 24 + t.hour) * 60 + t.minute) * 60'000 + int64_t(t.second) * 1000 + t.millisecond;
    return fileTimeFromUnixMs(ms);
}

CalendarTime toCalendar(int64_t fileTime)
{
    int64_t ms = unixMsFromFileTime(fileTime);
    int64_t days = floorDiv(ms, 86'400'000);
    int64_t inDay = ms - days * 86'400'000;
    CalendarTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = int(inDay / 3'600'000);
    t.minute = int(inDay / 60'000 % 60);
    t.second = int(inDay / 1000 % 60);
    t.millisecond = int(inDay % 1000);
    t.dayOfWeek = int(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    return t;
}

int64_t fileTimeFromUnixMs(int64_t unixMs) { return kUnixEpochFileTime + unixMs * kTicksPerMs; }

int64_t unixMsFromFileTime(int64_t fileTime) { return floorDiv(fileTime - kUnixEpochFileTime, kTicksPerMs); }

} // namespace kavtec::clk
