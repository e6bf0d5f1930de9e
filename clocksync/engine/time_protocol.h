// The TIME protocol client (RFC 868 over TCP): one connection, one receive
// of up to 4 bytes. Both the connection and the receive time out
// (engineTiming().tcpTimeoutMs), so a silent server cannot hold a run.
#pragma once

#include <cstdint>
#include <string>

#include "clocksync/engine/ntp_exchange.h"

namespace kavtec::lcs {

// True when the clock was set from the server. On failure *reason is set
// (2009 no connection, 2010 no 4-byte answer, 2014 clock not set, 2028 a
// step beyond the panic threshold) or left
// as it was (an answer at or before 1980, which is ignored). A dry run sets
// nothing, reports nothing and gives the measured offset (file-time units).
bool TimeProtocolQuery(const std::string &name, unsigned &reason, const ExchangeOptions &options = {},
                       int64_t *measuredOffset = nullptr);

} // namespace kavtec::lcs
