// Durations as kinit users write them: "3600" (seconds), "10h", "1d2h",
// "90m", "1h30m15s", "2w".
#pragma once

#include <optional>
#include <string>

namespace kvk {

// Seconds, or nullopt for an empty, malformed or too long (over 2^31 s) text.
std::optional<int32_t> parseDuration(const std::string &text);

} // namespace kvk
