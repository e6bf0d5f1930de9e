// The library's one table of status codes and message texts. A code is the
// identifier of its text: 1-61 protocol errors passed on from a KDC or a
// server, 101-238 the library's own errors, 1001-1012 other texts (captions,
// formats, unit letters), 10000-11004 socket errors in the historic Winsock
// numbering.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kavtec::krb5 {

// One entry of the table: a code (a K5_ name of kavtec/kvkrb5_status.h) and
// its text.
struct Message {
    int32_t code;
    const char *text;
};

// The whole table, sorted by code.
std::span<const Message> messageTable();

// The text of code, or null when the table has none for it.
const char *messageText(int32_t code);

// The code whose text stands in for a code without one: 10000 for codes in
// 10000-11999, 103 for every other code.
int32_t messageFallbackCode(int32_t code);

// What is shown for code: its own text; else the text of its fallback code;
// else, should even that be missing, the fallback number in decimal.
std::string messageFor(int32_t code);

} // namespace kavtec::krb5
