#include "tools/kvk/durations.h"

#include <cstdint>

namespace kvk {

std::optional<int32_t> parseDuration(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    int64_t total = 0, number = 0;
    bool digits = false, unitSeen = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            number = number * 10 + (c - '0');
            digits = true;
            if (number > INT32_MAX)
                return std::nullopt;
            continue;
        }
        int64_t unit = 0;
        switch (c) {
        case 'w': unit = 7 * 86400; break;
        case 'd': unit = 86400; break;
        case 'h': unit = 3600; break;
        case 'm': unit = 60; break;
        case 's': unit = 1; break;
        default: return std::nullopt;
        }
        if (!digits)
            return std::nullopt;
        total += number * unit;
        number = 0;
        digits = false;
        unitSeen = true;
        if (total > INT32_MAX)
            return std::nullopt;
    }
    if (digits) {
        // A plain number is seconds; "1h30" is not a duration.
        if (unitSeen)
            return std::nullopt;
        total = number;
    }
    return int32_t(total);
}

} // namespace kvk
