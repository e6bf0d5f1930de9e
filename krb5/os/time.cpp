// The clock and the conversions between time values and calendar text.
//
// A time value is seconds since 1970-01-01 00:00:00 UTC. The wire wants UTC
// calendar fields while the text functions format the local calendar, so
// k5osLocalToGmt shifts a value by the zone's offset: the local calendar
// fields of the shifted value are the UTC fields of the original. The offset
// is the zone's full offset at that instant (standard offset plus whatever
// daylight saving adds there, which is 30 minutes in some zones), so the
// text on the wire is the true UTC time in every zone.
#include <kavtec/kvkrb5.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

int32_t clampTime(int64_t t)
{
    return int32_t(std::clamp<int64_t>(t, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Seconds east of UTC in effect at t, daylight saving included.
int64_t offsetEastAt(int32_t t)
{
    ::tzset(); // a TZ change in the environment takes effect at once
    const time_t tt = t;
    struct tm local;
    if (::localtime_r(&tt, &local) == nullptr)
        return 0;
    return local.tm_gmtoff;
}

bool localFields(int32_t t, struct tm &out)
{
    ::tzset();
    const time_t tt = t;
    return ::localtime_r(&tt, &out) != nullptr;
}

void copyText(const char *text, size_t length, int32_t size, char *buffer, bool withTerminator)
{
    if (withTerminator) {
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
    } else {
        std::memcpy(buffer, text, std::min<size_t>(size_t(size), length));
    }
}

constexpr const char *kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

extern "C" {

KVKRB5_API int32_t k5osGetLocalTime(int32_t *subsecond) noexcept
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (subsecond != nullptr)
        *subsecond = int32_t(now.tv_nsec / 1000000) * 10;
    return clampTime(now.tv_sec);
}

KVKRB5_API int32_t k5osLocalToGmt(int32_t t, int32_t *out) noexcept
{
    if (out != nullptr)
        *out = clampTime(int64_t(t) - offsetEastAt(t));
    return 0;
}

KVKRB5_API int32_t k5osGmtToLocal(int32_t t, int32_t *out) noexcept
{
    if (out != nullptr)
        *out = clampTime(int64_t(t) + offsetEastAt(t));
    return 0;
}

KVKRB5_API int32_t k5osTimeToStr(int32_t t, int32_t format, int32_t size, char *buffer) noexcept
{
    if (buffer == nullptr || size <= 0)
        return 0;
    struct tm f;
    char text[32];
    if (format == 0) {
        if (!localFields(std::max(t, 0), f))
            std::memset(&f, 0, sizeof f);
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday,
                      f.tm_hour, f.tm_min, f.tm_sec);
        copyText(text, 15, size, buffer, size > 15);
    } else if (format == 1) {
        if (!localFields(t, f))
            std::memset(&f, 0, sizeof f);
        std::snprintf(text, sizeof text, "%2d-%s-%02d %02d:%02d:%02d", f.tm_mday, kMonths[f.tm_mon % 12],
                      (f.tm_year + 1900) % 100, f.tm_hour, f.tm_min, f.tm_sec);
        copyText(text, 18, size, buffer, size >= 19);
    } else {
        buffer[0] = '\0';
    }
    return 0;
}

KVKRB5_API int32_t k5osStrToTime(int32_t format, const char *text, int32_t *out) noexcept
{
    if (out == nullptr)
        return 0;
    if (format != 0 || text == nullptr) {
        *out = 0;
        return 0;
    }
    // Fourteen characters, read as digits without checks; a shorter text
    // reads as if padded with zeros.
    const size_t length = strnlen(text, 14);
    auto digits = [&](size_t from, size_t count) {
        int value = 0;
        for (size_t i = from; i < from + count; ++i)
            value = value * 10 + ((i < length ? text[i] : '0') - '0');
        return value;
    };
    struct tm f = {};
    f.tm_year = digits(0, 4) - 1900;
    f.tm_mon = digits(4, 2) - 1;
    f.tm_mday = digits(6, 2);
    f.tm_hour = digits(8, 2);
    f.tm_min = digits(10, 2);
    f.tm_sec = digits(12, 2);
    f.tm_isdst = -1; // the zone rules decide
    ::tzset();
    *out = clampTime(int64_t(::mktime(&f)));
    return 0;
}

} // extern "C"
