// Names users know for the numbers of tickets: encryption types and flags.
#pragma once

#include <kavtec/kvkrb5.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvk {

// The encryption type and key version of a ticket's enc-part, read from
// its DER encoding; nullopt when it is not one.
struct TicketPart {
    int32_t etype = 0;
    std::optional<uint32_t> kvno;
};
std::optional<TicketPart> ticketPart(const Buffer &ticket);

// "aes256-cts-hmac-sha1-96", or "etype N" for a number without a name.
std::string etypeName(int32_t etype);
// The flag letters F f P p D d i R I A H T O, in that order.
std::string flagLetters(int32_t flags);

// A text that came from the network or a file, escaped by the library for
// the terminal (k5PrintableText); empty when memory runs out.
std::string printable(std::string_view text);

} // namespace kvk
