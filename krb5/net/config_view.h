// What the network layer reads from the loaded configuration.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavtec::krb5::net {

// The KDC names of a loaded realm (exact, case-sensitive name) in stored
// order and its administration server; false when the realm is unknown.
bool realmServers(std::string_view realm, std::vector<std::string> &kdcs, std::string *adminServer);

// KDCTimeOut as loaded (0 when absent).
int configuredKdcTimeout();
// UdpPreferenceLimit as loaded (0 when absent).
uint32_t configuredUdpPreferenceLimit();

// The domain-to-realm map in stored order: (host or domain name, realm).
std::vector<std::pair<std::string, std::string>> domainToRealmMap();

} // namespace kavtec::krb5::net
