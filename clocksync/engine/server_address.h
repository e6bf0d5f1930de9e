// Server names as the time clients take them: a dotted IPv4 address, an
// IPv6 address ("2001:db8::1", or "[2001:db8::1]" so that a port may
// follow), or a host name, optionally followed by ":port". A name of only
// digits and dots that is not a valid address fails without a lookup.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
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

// Where to ask a server: its IPv4 addresses as resolveIpv4 gives them,
// then its IPv6 ones (a host that resolves only to IPv6 is asked over
// IPv6), each with port (host order).
struct ServerAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family() const { return address.ss_family; }
};
std::vector<ServerAddress> resolveServer(const std::string &host, uint16_t port);

// Whether two socket addresses name the same address and port.
bool sameAddress(const sockaddr_storage &a, const sockaddr_storage &b);

// A service's port from the services database, else the fallback.
uint16_t servicePort(const char *service, const char *protocol, uint16_t fallback);
// A protocol's number from the protocols database, else 0.
int protocolNumber(const char *name);

} // namespace kavtec::lcs
