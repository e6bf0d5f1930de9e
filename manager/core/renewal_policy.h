// When a renewable ticket-granting ticket is renewed: the rule the
// manager's automatic renewal and "kvk renew" share. Plain C++, no Qt and no
// library calls, so both programs and their tests use the same arithmetic.
// Every time here is seconds since 1970 in the library's local time, the
// clock of the tickets' own times.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kvkapps {

struct TgtTimes {
    int32_t start = 0;     // starttime (authtime when absent)
    int32_t end = 0;       // endtime
    int32_t renewTill = 0; // 0: not renewable
    bool renewable = false;
};

// The share of the lifetime after which a ticket is renewed, and how long
// before its end it is renewed at the latest.
inline constexpr int kRenewAtPercent = 80;
inline constexpr int32_t kRenewLatestBeforeEnd = 300;

// When to renew the ticket, or nullopt when a renewal gains nothing (not
// renewable, or already lasting until its renew-till). The time is 80% into
// the lifetime and at the latest latestBeforeEnd before the end, but never
// before half of the lifetime has passed: a ticket shorter than the margin
// would otherwise be renewed again at once, for ever.
inline std::optional<int32_t> renewalTime(const TgtTimes &t, int32_t latestBeforeEnd = kRenewLatestBeforeEnd)
{
    if (!t.renewable || t.renewTill <= t.end || t.end <= t.start)
        return std::nullopt;
    const int64_t life = int64_t(t.end) - t.start;
    int64_t at = t.start + life * kRenewAtPercent / 100;
    at = std::min<int64_t>(at, int64_t(t.end) - latestBeforeEnd);
    at = std::max<int64_t>(at, t.start + life / 2);
    return int32_t(at);
}

// The wait before the next try after `failures` failed renewals in a row:
// 30 s, doubling, at most 15 minutes.
inline int32_t retryDelay(int failures)
{
    int64_t delay = 30;
    for (int i = 1; i < failures && delay < 900; ++i)
        delay *= 2;
    return int32_t(std::min<int64_t>(delay, 900));
}

} // namespace kvkapps
