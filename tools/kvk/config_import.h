// kvk config import [--dry-run] [FILE]: the realms, KDCs, admin servers,
// default realm and domain-to-realm map of a krb5.conf file into the
// machine configuration, with a preview and a line for everything that
// cannot be mapped.
#pragma once

#include <string>
#include <vector>

namespace kvk {

struct Krb5Conf {
    struct Realm {
        std::string name;
        std::vector<std::string> kdcs;
        std::string adminServer;
        std::string kpasswdServer;
        std::string passwordServer; // where password changes go (kpasswd protocol); empty: the first KDC
    };
    std::string defaultRealm;
    std::string defaultCcacheName; // [libdefaults] default_ccache_name, as written
    std::vector<Realm> realms;
    std::vector<std::pair<std::string, std::string>> domainRealm; // (host or .domain, realm)
    std::vector<std::string> notes; // "FILE:LINE: what is not mapped, and why"
};

// Reads path and the files it includes; false with *error set when a file
// cannot be read, is malformed, or is refused (not a regular file, or over
// the size bound).
bool readKrb5Conf(const std::string &path, Krb5Conf &out, std::string *error);

int configCommand(const std::vector<std::string> &args);

} // namespace kvk
