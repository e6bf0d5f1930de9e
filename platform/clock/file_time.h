// File times: signed 64-bit counts of 100-nanosecond units since
// 1601-01-01 00:00 UTC, and their calendar form (UTC, proleptic Gregorian).
#pragma once

#include "platform/export.h"

#include <cstdint>

namespace kavtec::clk {

constexpr int64_t kTicksPerMs = 10'000;
constexpr int64_t kTicksPerSecond = 10'000'000;

struct CalendarTime {
    int year = 1601;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 1; // 0 Sunday; filled by toCalendar
};

KVPLATFORM_API int64_t fromCalendar(const CalendarTime &t); // milliseconds kept, finer parts zero
KVPLATFORM_API CalendarTime toCalendar(int64_t fileTime);   // truncated to milliseconds

// 1970-01-01 00:00 UTC.
constexpr int64_t kUnixEpochFileTime = 116'444'736'000'000'000;

KVPLATFORM_API int64_t fileTimeFromUnixMs(int64_t unixMs);
KVPLATFORM_API int64_t unixMsFromFileTime(int64_t fileTime); // floor to whole milliseconds

} // namespace kavtec::clk
