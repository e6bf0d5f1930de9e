#include "clocksync/engine/server_address.h"

#include <arpa/inet.h>
#include <charconv>
#include <netdb.h>

namespace kavtec::lcs {

ServerName splitServerName(std::string_view name)
{
    ServerName out;
    size_t colon = name.rfind(':');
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
