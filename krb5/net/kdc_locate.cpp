// Finding the KDCs and the administration server of a realm from the
// configuration, and the UDP destinations of its KDCs.
#include "krb5/core/export_guard.h"
#include "krb5/net/config_view.h"
#include "krb5/net/net.h"
#include "krb5/net/resolve.h"

#include <kavtec/kvkrb5.h>

#include <netdb.h>
#include <netinet/in.h>

#include <cctype>
#include <cstring>

namespace kavtec::krb5::net {

namespace {

// A null-terminated array of k5Malloc'd strings, or null on allocation failure.
char **stringList(const std::vector<std::string> &items)
{
    auto **list = static_cast<char **>(k5Malloc(uint32_t((items.size() + 1) * sizeof(char *))));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        list[i] = static_cast<char *>(k5Malloc(uint32_t(items[i].size() + 1)));
        if (!list[i]) {
            for (size_t j = 0; j < i; ++j)
                k5Free(list[j]);
            k5Free(list);
            return nullptr;
        }
        std::memcpy(list[i], items[i].c_str(), items[i].size() + 1);
    }
    list[items.size()] = nullptr;
    return list;
}

// The kerberos5/udp port of the services database (network order), else
// 88. Read once per process: parsing the database costs more than the rest
// of a request.
uint16_t kerberosPort()
{
    static const uint16_t port = [] {
        servent entry{}, *found = nullptr;
        char buffer[1024];
        if (::getservbyname_r("kerberos5", "udp", &entry, buffer, sizeof buffer, &found) == 0 && found)
            return uint16_t(found->s_port);
        return htons(88);
    }();
    return port;
}

} // namespace

std::string_view splitTransport(std::string_view name, Transport *transport)
{
    *transport = Transport::Any;
    auto prefixed = [&](std::string_view prefix) {
        if (name.size() <= prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (char(std::tolower(uint8_t(name[i]))) != prefix[i])
                return false;
        return true;
    };
    if (prefixed("tcp/")) {
        *transport = Transport::Tcp;
        return name.substr(4);
    }
    if (prefixed("udp/")) {
        *transport = Transport::Udp;
        return name.substr(4);
    }
    return name;
}

uint32_t udpPreferenceLimit()
{
    const uint32_t configured = configuredUdpPreferenceLimit();
    return configured ? configured : kDefaultUdpPreferenceLimit;
}

NetAddress destinationAddress(const Destination &d)
{
    NetAddress a;
    a.family = d.family;
    a.v4 = d.address;
    std::memcpy(a.v6.data(), d.address6, sizeof d.address6);
    return a;
}

int32_t kdcDestinations(std::string_view realm, std::vector<Destination> &out)
{
    out.clear();
    std::vector<std::string> kdcs;
    if (!realmServers(realm, kdcs, nullptr) || kdcs.empty())
        return kUnknownRealm;
    // The secondary (version 4) port is not used: no KDC of today answers a
    // version 5 request there.
    out.reserve(kdcs.size() * 2);
    for (const auto &name : kdcs) {
        uint16_t port = 0;
        Transport transport = Transport::Any;
        std::string host = splitHostPort(splitTransport(name, &transport), &port);
        std::vector<NetAddress> addresses;
        if (resolveHost(host, addresses) != 0)
            continue; // hosts that do not resolve are skipped
        for (const NetAddress &a : addresses) {
            Destination d{a.v4, port ? htons(port) : kerberosPort(), transport == Transport::Tcp};
            d.family = a.family;
            std::memcpy(d.address6, a.v6.data(), sizeof d.address6);
            out.push_back(d);
        }
    }
    return 0;
}

} // namespace kavtec::krb5::net

using namespace kavtec::krb5::net;

extern "C" {

KVKRB5_API int32_t k5osGetKrbHst(const Principal *principal, char ***out) noexcept
{
    if (!out)
        return kInvalidArgument;
    *out = nullptr;
    if (!principal)
        return kInvalidArgument;
    std::string_view realm(reinterpret_cast<const char *>(principal->realm),
                           principal->realm ? size_t(principal->realm_length) : 0);
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        std::vector<std::string> kdcs;
        if (!realmServers(realm, kdcs, nullptr))
            return 0; // an unknown realm: no list
        *out = stringList(kdcs);
        return *out ? 0 : kNoMemory;
    });
}

KVKRB5_API int32_t k5osGetAdminHst(const Buffer *realm, char ***out) noexcept
{
    if (!out)
        return kInvalidArgument;
    *out = nullptr;
    if (!realm)
        return kInvalidArgument;
    std::string_view name(reinterpret_cast<const char *>(realm->data), realm->data ? size_t(realm->length) : 0);
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        std::vector<std::string> kdcs;
        std::string admin;
        if (!realmServers(name, kdcs, &admin))
            return 0;
        *out = stringList({admin});
        return *out ? 0 : kNoMemory;
    });
}

} // extern "C"
