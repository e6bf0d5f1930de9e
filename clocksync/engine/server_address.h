// Server names as the time clients take them: a dotted IPv4 address, or a
// host name, either one optionally followed by ":port". A name of only
// digits and dots that is not a valid address fails without a lookup.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <vector>

namespace kavtec::lcs {

struct ServerName {
    std::string host;
    uint16_t port = 0; // 0: the protocol's own port
};
ServerName splitServerName(std::string_view name);

// The IPv4 addresses of host, in the order the resolver gives them (one for
// a dotted address). Empty when it does not resolve.
std::vector<in_addr> resolveIpv4(const std::string &host);

// A service's port from the services database, else the fallback.
uint16_t servicePort(const char *service, const char *protocol, uint16_t fallback);
// A protocol's number from the protocols database, else 0.
int protocolNumber(const char *name);

} // namespace kavtec::lcs
