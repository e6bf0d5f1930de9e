// Name resolution for the network layer: IPv4 addresses first, in the
// resolver's order, then IPv6 ones.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavtec::krb5::net {

// Addresses (network order) of host; the official name into *canonical
// when given. Returns 0 or a getaddrinfo code.
int resolveIPv4(const std::string &host, std::vector<uint32_t> &addresses, std::string *canonical = nullptr);

// An address of either family.
struct NetAddress {
    int family = 0;              // AF_INET or AF_INET6
    uint32_t v4 = 0;             // network order
    std::array<uint8_t, 16> v6{};
    bool operator==(const NetAddress &) const = default;
};

// Every address of host: its IPv4 ones in the resolver's order, then its
// IPv6 ones (a literal of either family is its own address). Returns 0 or a
// getaddrinfo code.
int resolveHost(const std::string &host, std::vector<NetAddress> &addresses);

// The socket address of a with portNetOrder; its length.
// (A KDC destination's address is destinationAddress(d), in net.h's terms.)
unsigned socketAddress(const NetAddress &a, uint16_t portNetOrder, ::sockaddr_storage &out);

// Splits "host:port", "[v6-address]:port" or "[v6-address]" (the port
// extension of configured server names); *port is 0 when the name carries
// none. A bare IPv6 literal ("2001:db8::1") is a name without a port.
std::string splitHostPort(std::string_view name, uint16_t *port);

} // namespace kavtec::krb5::net
