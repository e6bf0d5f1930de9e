#include "clocksync/engine/server_address.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstring>
#include <netdb.h>

namespace kavtec::lcs {

ServerName splitServerName(std::string_view name)
{
    ServerName out;
    if (!name.empty() && name.front() == '[') {
        const size_t close = name.find(']');
        if (close != std::string_view::npos) {
            const std::string_view rest = name.substr(close + 1);
            unsigned port = 0;
            if (rest.empty()) {
                out.host = std::string(name.substr(1, close - 1));
                return out;
            }
            if (rest.size() > 1 && rest.front() == ':') {
                auto [ptr, ec] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), port);
                if (ec == std::errc() && ptr == rest.data() + rest.size() && port > 0 && port <= 65535) {
                    out.host = std::string(name.substr(1, close - 1));
                    out.port = uint16_t(port);
                    return out;
                }
            }
        }
        out.host = std::string(name);
        return out;
    }
    size_t colon = name.rfind(':');
    // More than one colon: an IPv6 address without brackets, no port.
    if (colon != std::string_view::npos && name.find(':') != colon) {
        out.host = std::string(name);
        return out;
    }
    if (colon != std::string_view::npos && colon > 0 && colon + 1 < name.size()) {
        unsigned port = 0;
        std::string_view digits = name.substr(colon + 1);
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (ec == std::errc() && ptr == digits.data() + digits.size() && port > 0 && port <= 65535) {
            out.host = std::string(name.substr(0, colon));
            out.port = uint16_t(port);
            return out;
        }
    }
    out.host = std::string(name);
    return out;
}

std::vector<in_addr> resolveIpv4(const std::string &host)
{
    std::vector<in_addr> out;
    if (host.empty())
        return out;
    in_addr a{};
    if (host.find_first_not_of("0123456789.") == std::string::npos) {
        // inet_aton takes the forms the classic inet_addr takes ("127.1").
        if (::inet_aton(host.c_str(), &a))
            out.push_back(a);
        return out;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM; // one entry per address
    addrinfo *list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0)
        return out;
    for (addrinfo *p = list; p; p = p->ai_next)
        if (p->ai_family == AF_INET)
            out.push_back(reinterpret_cast<sockaddr_in *>(p->ai_addr)->sin_addr);
    ::freeaddrinfo(list);
    return out;
}

std::vector<ServerAddress> resolveServer(const std::string &host, uint16_t port)
{
    std::vector<ServerAddress> out;
    for (const in_addr &a : resolveIpv4(host)) {
        ServerAddress s;
        auto *sa = reinterpret_cast<sockaddr_in *>(&s.address);
        sa->sin_family = AF_INET;
        sa->sin_port = htons(port);
        sa->sin_addr = a;
        s.length = sizeof(sockaddr_in);
        out.push_back(s);
    }
    if (host.empty() || host.find_first_not_of("0123456789.") == std::string::npos)
        return out;
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM; // one entry per address
    addrinfo *list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0)
        return out;
    for (addrinfo *p = list; p; p = p->ai_next) {
        if (p->ai_family != AF_INET6 || p->ai_addrlen < sizeof(sockaddr_in6))
            continue;
        ServerAddress s;
        auto *sa = reinterpret_cast<sockaddr_in6 *>(&s.address);
        *sa = *reinterpret_cast<const sockaddr_in6 *>(p->ai_addr);
        sa->sin6_port = htons(port);
        s.length = sizeof(sockaddr_in6);
        out.push_back(s);
    }
    ::freeaddrinfo(list);
    return out;
}

bool sameAddress(const sockaddr_storage &a, const sockaddr_storage &b)
{
    if (a.ss_family != b.ss_family)
        return false;
    if (a.ss_family == AF_INET) {
        const auto &x = reinterpret_cast<const sockaddr_in &>(a);
        const auto &y = reinterpret_cast<const sockaddr_in &>(b);
        return x.sin_addr.s_addr == y.sin_addr.s_addr && x.sin_port == y.sin_port;
    }
    if (a.ss_family == AF_INET6) {
        const auto &x = reinterpret_cast<const sockaddr_in6 &>(a);
        const auto &y = reinterpret_cast<const sockaddr_in6 &>(b);
        return std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0 && x.sin6_port == y.sin6_port;
    }
    return false;
}

uint16_t servicePort(const char *service, const char *protocol, uint16_t fallback)
{
    servent entry;
    servent *found = nullptr;
    char buffer[1024];
    if (::getservbyname_r(service, protocol, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return ntohs(uint16_t(found->s_port));
    return fallback;
}

int protocolNumber(const char *name)
{
    protoent entry;
    protoent *found = nullptr;
    char buffer[1024];
    if (::getprotobyname_r(name, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->p_proto;
    return 0;
}

} // namespace kavtec::lcs
