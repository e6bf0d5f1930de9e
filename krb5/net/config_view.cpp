#include "krb5/net/config_view.h"

#include "krb5/config/config.h"

namespace kavtec::krb5::net {

bool realmServers(std::string_view realm, std::vector<std::string> &kdcs, std::string *adminServer)
{
    // An empty name would select the default realm; a request always names one.
    if (realm.empty())
        return false;
    auto found = config::findRealm(realm);
    if (!found)
        return false;
    kdcs = found->kdcs;
    if (adminServer)
        *adminServer = found->adminServer;
    return true;
}

int configuredKdcTimeout() { return config::kdcTimeOut(); }

uint32_t configuredUdpPreferenceLimit() { return config::udpPreferenceLimit(); }

std::vector<std::pair<std::string, std::string>> domainToRealmMap() { return config::domainToRealm(); }

} // namespace kavtec::krb5::net
