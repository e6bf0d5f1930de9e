// Texts that came from the network, made safe to show: a peer's words may
// carry terminal control sequences or bytes that are no text at all.
#pragma once

#include <string>
#include <string_view>

namespace kavtec::krb5 {

// Keeps printable ASCII and well-formed UTF-8 letters; every control
// character (C0, DEL and the C1 range, which terminals also obey) and every
// byte that is not part of a well-formed UTF-8 sequence becomes "\xNN"; so
// do the bytes of the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069), which would reorder the line around them.
std::string printableText(std::string_view text);

} // namespace kavtec::krb5
