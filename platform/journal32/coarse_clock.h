// A cheap monotonic clock for cache ages: the kernel's coarse clock (a few
// milliseconds of resolution) costs a fraction of a precise reading, and
// the reads of a whole log ask it several times per record.
#pragma once

#include <chrono>
#include <ctime>

namespace kavtec::journal {

inline std::chrono::steady_clock::time_point coarseNow()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return std::chrono::steady_clock::time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

} // namespace kavtec::journal
