// Message catalogs: one text file per source mapping event numbers to
// message texts with %1..%n inserts (format in journal32.h), and the
// expansion of a text with a record's arguments.
#pragma once

#include "platform/journal32/record_codec.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kavtec::journal {

class Catalog {
public:
    // Parses catalog text. nullopt when the first line does not name the
    // format; malformed entries are skipped.
    static std::optional<Catalog> parse(std::string_view text);
    // Reads and parses a file (at most 16 MiB); nullopt when unreadable.
    static std::optional<Catalog> load(const std::string &path);

    const std::string *find(uint32_t event) const;
    size_t size() const { return texts_.size(); }

private:
    std::unordered_map<uint32_t, std::string> texts_;
};

// The text with %1..%99 replaced by the arguments and %% by "%"; an insert
// without its argument, and a lone "%", stay as written. The result is cut
// at a character boundary to at most limit bytes.
std::string expandInserts(std::string_view text, std::span<const Argument> args, size_t limit);
// The same into out (its storage is reused).
void expandInserts(std::string_view text, std::span<const Argument> args, size_t limit, std::string &out);

// The message of an event that has no catalog text:
// "Event 1000 of source 45 (no message text): 'a', 5".
std::string fallbackMessage(uint32_t source, uint32_t event, std::span<const Argument> args, size_t limit);

} // namespace kavtec::journal
