#include "krb5/net/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace kavtec::krb5::net {

int resolveIPv4(const std::string &host, std::vector<uint32_t> &addresses, std::string *canonical)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = canonical ? AI_CANONNAME : 0;
    addrinfo *result = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (rc != 0)
        return rc;
    for (addrinfo *ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in))
            continue;
        uint32_t a = reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (uint32_t b : addresses)
            seen = seen || b == a;
        if (!seen)
            addresses.push_back(a);
    }
    if (canonical && result && result->ai_canonname)
        *canonical = result->ai_canonname;
    ::freeaddrinfo(result);
    return addresses.empty() ? EAI_NODATA : 0;
}

int resolveHost(const std::string &host, std::vector<NetAddress> &addresses)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &result); rc != 0)
        return rc;
    std::vector<NetAddress> v6;
    for (addrinfo *ai = result; ai; ai = ai->ai_next) {
        NetAddress a;
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            a.family = AF_INET;
            a.v4 = reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr.s_addr;
        } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
            a.family = AF_INET6;
            std::memcpy(a.v6.data(), &reinterpret_cast<const sockaddr_in6 *>(ai->ai_addr)->sin6_addr, 16);
        } else {
            continue;
        }
        auto &list = a.family == AF_INET ? addresses : v6;
        bool seen = false;
        for (const NetAddress &b : list)
            seen = seen || b == a;
        if (!seen)
            list.push_back(a);
    }
    ::freeaddrinfo(result);
    // IPv4 keeps the place it always had; IPv6 comes after it.
    for (const NetAddress &a : v6)
        addresses.push_back(a);
    return addresses.empty() ? EAI_NODATA : 0;
}

unsigned socketAddress(const NetAddress &a, uint16_t portNetOrder, sockaddr_storage &out)
{
    std::memset(&out, 0, sizeof out);
    if (a.family == AF_INET6) {
        auto *sa = reinterpret_cast<sockaddr_in6 *>(&out);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = portNetOrder;
        std::memcpy(&sa->sin6_addr, a.v6.data(), 16);
        return sizeof(sockaddr_in6);
    }
    auto *sa = reinterpret_cast<sockaddr_in *>(&out);
    sa->sin_family = AF_INET;
    sa->sin_port = portNetOrder;
    sa->sin_addr.s_addr = a.v4;
    return sizeof(sockaddr_in);
}

std::string splitHostPort(std::string_view name, uint16_t *port)
{
    *port = 0;
    // "[address]" or "[address]:port": an IPv6 literal with its brackets.
    if (!name.empty() && name.front() == '[') {
        const size_t close = name.find(']');
        if (close != std::string_view::npos) {
            const std::string_view inside = name.substr(1, close - 1);
            const std::string_view rest = name.substr(close + 1);
            if (rest.empty())
                return std::string(inside);
            unsigned value = 0;
            if (rest.size() > 1 && rest.front() == ':') {
                auto digits = rest.substr(1);
                auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                if (ec == std::errc() && end == digits.data() + digits.size() && value > 0 && value <= 65535) {
                    *port = uint16_t(value);
                    return std::string(inside);
                }
            }
        }
        return std::string(name);
    }
    size_t colon = name.rfind(':');
    // Exactly one colon followed by digits: anything else is a plain name.
    if (colon == std::string_view::npos || name.find(':') != colon || colon + 1 >= name.size())
        return std::string(name);
    unsigned value = 0;
    auto digits = name.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535)
        return std::string(name);
    *port = uint16_t(value);
    return std::string(name.substr(0, colon));
}

} // namespace kavtec::krb5::net
