// kvk config show: the configuration in effect for this user (machine
// defaults, realms, domain map, the user's values), and a warning for every
// stored value that is ignored because of its type or size.
#include "tools/kvk/config_show.h"

#include "tools/kvk/names.h"

#include "platform/registry/registry.h"

#include <kavtec/kvkrb5.h>
#include <kavtec/kvkrb5_owned.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>

namespace kvk {

namespace {

using kavtec::reg::Scope;
using kavtec::reg::Store;
using kavtec::reg::Value;

constexpr const char *kKrb5 = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5";

// What a stored value must be to be used: its type and its size bounds.
struct Rule {
    const char *name;
    uint32_t type;
    size_t minBytes, maxBytes;
    const char *expect; // in words, for the warning
};
constexpr size_t kAny = SIZE_MAX;
const Rule kMachineRules[] = {
    {"DefRealm", kavtec::reg::REG_SZ, 2, kAny, "a string"},
    {"DefCacheMedia", kavtec::reg::REG_BINARY, 1, 1, "one binary byte (02 file, 03 shared memory)"},
    {"KDCTimeOut", kavtec::reg::REG_BINARY, 1, 1, "one binary byte of seconds"},
    {"TGSName", kavtec::reg::REG_SZ, 1, kAny, "a string"},
    {"KadminName", kavtec::reg::REG_SZ, 1, kAny, "a string"},
};
const Rule kDefaultsRules[] = {
    {"KDCDefOpts", kavtec::reg::REG_DWORD, 4, 4, "a dword"},
    {"TKTLifeTime", kavtec::reg::REG_DWORD, 4, 4, "a dword of seconds"},
    {"ClockSkew", kavtec::reg::REG_DWORD, 4, 4, "a dword of seconds"},
    {"CacheVersion", kavtec::reg::REG_BINARY, 2, 2, "two binary bytes"},
    {"KDCReqSumType", kavtec::reg::REG_BINARY, 1, 1, "one binary byte"},
    {"ApReqSumType", kavtec::reg::REG_BINARY, 1, 1, "one binary byte"},
    {"SafeSumType", kavtec::reg::REG_BINARY, 1, 1, "one binary byte"},
    {"TGSEncTypes", kavtec::reg::REG_BINARY, 1, 19, "1 to 19 binary bytes"},
    {"TKTEncTypes", kavtec::reg::REG_BINARY, 1, 19, "1 to 19 binary bytes"},
    {"SendAuthVersion", kavtec::reg::REG_SZ, 1, 36, "a string of up to 35 characters"},
    {"PreAuthList", kavtec::reg::REG_BINARY, 1, 11, "1 to 11 binary bytes"},
    {"ASEncTypes", kavtec::reg::REG_BINARY, 1, 19, "1 to 19 binary bytes"},
    {"AddresslessTickets", kavtec::reg::REG_DWORD, 4, 4, "a dword (1 or 0)"},
};
const Rule kRealmRules[] = {
    {"Kdc", kavtec::reg::REG_MULTI_SZ, 1, kAny, "a multi-string (kvreg set ... Kdc --type multi HOST...)"},
    {"AdminServer", kavtec::reg::REG_SZ, 1, kAny, "a string"},
    {"PasswordProtocol", kavtec::reg::REG_SZ, 1, kAny, "a string"},
};
const Rule kUserRules[] = {
    {"DefPrincipal", kavtec::reg::REG_SZ, 2, kAny, "a string"},
    {"DefRealm", kavtec::reg::REG_SZ, 2, kAny, "a string"},
    {"DefCacheName", kavtec::reg::REG_SZ, 2, kAny, "a string"},
    {"DefCacheMedia", kavtec::reg::REG_BINARY, 1, 1, "one binary byte (02 file, 03 shared memory)"},
    {"StandardCache", kavtec::reg::REG_SZ, 1, kAny, "a string"},
};

const char *typeName(uint32_t type)
{
    switch (type) {
    case kavtec::reg::REG_SZ: return "a string";
    case kavtec::reg::REG_EXPAND_SZ: return "an expandable string";
    case kavtec::reg::REG_BINARY: return "binary";
    case kavtec::reg::REG_DWORD: return "a dword";
    case kavtec::reg::REG_MULTI_SZ: return "a multi-string";
    default: return "of another type";
    }
}

int warnings = 0;

template <size_t N>
void check(Store &store, const std::string &key, const Rule (&rules)[N], const char *scope)
{
    for (const Rule &r : rules) {
        Value v;
        if (store.getValue(key, r.name, v) != kavtec::reg::Status::Ok)
            continue;
        const bool typeOk = v.type == r.type || (r.type == kavtec::reg::REG_SZ && v.type == kavtec::reg::REG_EXPAND_SZ);
        const bool sizeOk = v.data.size() >= r.minBytes && v.data.size() <= r.maxBytes;
        if (typeOk && sizeOk)
            continue;
        ++warnings;
        std::printf("warning: %s %s\\%s is ignored: it is %s of %zu bytes, it must be %s\n", scope, key.c_str(), r.name,
                    typeName(v.type), v.data.size(), r.expect);
    }
}

std::string optionsInWords(int32_t options)
{
    static const struct {
        uint32_t bit;
        const char *name;
    } bits[] = {{0x40000000u, "forwardable"}, {0x20000000u, "forwarded"},    {0x10000000u, "proxiable"},
                {0x08000000u, "proxy"},       {0x04000000u, "allow-postdate"}, {0x02000000u, "postdated"},
                {0x00800000u, "renewable"},   {0x00000010u, "renewable-ok"}, {0x00000008u, "enc-tkt-in-skey"},
                {0x00000002u, "renew"},       {0x00000001u, "validate"}};
    std::string s;
    uint32_t rest = uint32_t(options);
    for (const auto &b : bits)
        if (rest & b.bit) {
            s += (s.empty() ? "" : ", ") + std::string(b.name);
            rest &= ~b.bit;
        }
    if (rest) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08x", rest);
        s += (s.empty() ? "" : ", ") + std::string("other bits ") + hex;
    }
    return s.empty() ? "none" : s;
}

std::string etypeList(const uint8_t *types, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += (s.empty() ? "" : ", ") + etypeName(types[i]);
    return s;
}

} // namespace

int configShow()
{
    std::unique_ptr<Store> machine, user;
    Store::open(Scope::Machine, machine);
    Store::open(Scope::User, user);
    warnings = 0;

    CfgDefaults d{};
    kvCfgGetDefaults(&d);
    std::printf("Machine (%s)\n", Store::pathOf(Scope::Machine).c_str());
    kavtec::LibString realm;
    kvCfgGetDefaultRealm(realm.out());
    std::printf("  default realm:       %s\n", realm ? realm.get() : "(none)");
    std::printf("  KDC options added:   %s (KDCDefOpts 0x%08x)\n", optionsInWords(d.KDCDefOpts).c_str(),
                uint32_t(d.KDCDefOpts));
    std::printf("  ticket lifetime:     %d s\n  clock skew allowed:  %d s\n", d.TKTLifeTime, d.ClockSkew);
    std::printf("  encryption types:    %s\n", etypeList(d.TGSEncTypes, d.TGSEncTypesCount).c_str());
    uint32_t addressless = 0;
    const bool addresslessSet =
        machine && machine->getDword(std::string(kKrb5) + "\\DEFAULTS", "AddresslessTickets", addressless) ==
                       kavtec::reg::Status::Ok;
    std::printf("  ticket addresses:    %s\n", !addresslessSet ? "the host's (AddresslessTickets not set)"
                                             : addressless    ? "none (AddresslessTickets 1)"
                                                              : "the host's (AddresslessTickets 0)");
    std::printf("  checksum types:      KDC requests %d, AP requests %d, KRB-SAFE %d\n", d.KDCReqSumType,
                d.ApReqSumType, d.SafeSumType);
    if (machine) {
        check(*machine, kKrb5, kMachineRules, "machine");
        check(*machine, std::string(kKrb5) + "\\DEFAULTS", kDefaultsRules, "machine");
        std::vector<std::string> realms;
        machine->listSubkeys(std::string(kKrb5) + "\\REALMS", realms);
        for (const auto &name : realms) {
            CfgRealm *r = nullptr;
            if (kvCfgGetRealmStruct(name.c_str(), &r, nullptr, nullptr) == 0 && r) {
                std::string kdcs;
                const char *p = r->KDCs;
                for (int32_t i = 0; p && i < r->KDCCount; ++i, p += std::strlen(p) + 1)
                    kdcs += (kdcs.empty() ? "" : ", ") + std::string(p);
                std::printf("  realm %s: KDCs %s; admin server %s\n", name.c_str(), kdcs.c_str(),
                            r->adminServer ? r->adminServer : "(none)");
            }
            const std::string key = std::string(kKrb5) + "\\REALMS\\" + name;
            // How and where passwords are changed, as the password change reads it.
            std::string protocol, server = r && r->adminServer ? r->adminServer : "";
            machine->getString(key, "PasswordProtocol", protocol);
            if (server.empty() && r && r->KDCs && r->KDCCount > 0) {
                server = r->KDCs;
                server = server.substr(0, server.find(':'));
            }
            const bool kpasswd = strcasecmp(protocol.c_str(), "kpasswd") == 0;
            if (!server.empty() && server.find(':') == std::string::npos)
                server += kpasswd ? ":464" : ":749";
            std::printf("    password changes: %s at %s\n",
                        kpasswd ? "kpasswd" : "the CHANGEPW exchange (PasswordProtocol V5CPWS01)",
                        server.empty() ? "(no server)" : server.c_str());
            kvCfgFreeRealmStruct(&r, nullptr, nullptr);
            check(*machine, key, kRealmRules, "machine");
            check(*machine, key + "\\DEFAULTS", kDefaultsRules, "machine");
        }
        std::vector<Value> map;
        machine->listValues(std::string(kKrb5) + "\\DOMAIN_TO_REALM", map);
        for (const auto &v : map)
            if (v.type == kavtec::reg::REG_SZ && !v.data.empty())
                std::printf("  domain %s -> %s\n", v.name.c_str(), reinterpret_cast<const char *>(v.data.data()));
    }
    std::printf("User (%s)\n", Store::pathOf(Scope::User).c_str());
    CfgUserData *u = nullptr;
    if (kvCfgGetUserData(0xFFFFFFFFu, &u) == 0 && u) {
        std::printf("  principal:           %s@%s\n", u->DefPrincipal ? u->DefPrincipal : "(none)",
                    u->DefRealm ? u->DefRealm : "(none)");
        std::printf("  cache:               %s (%s)\n", u->DefCacheName ? u->DefCacheName : "(none)",
                    u->DefCacheMedia == 3 ? "shared memory" : "file");
        std::printf("  user folder:         %s\n", u->UserDir ? u->UserDir : "(none)");
    }
    kvCfgFreeUserData(&u);
    if (user) {
        std::string standard;
        if (user->getString(kKrb5, "StandardCache", standard) == kavtec::reg::Status::Ok && !standard.empty())
            std::printf("  standard cache kept in step: %s\n", standard.c_str());
        check(*user, kKrb5, kUserRules, "user");
    }
    if (warnings)
        std::printf("%d stored value%s ignored\n", warnings, warnings == 1 ? " is" : "s are");
    return 0;
}

} // namespace kvk
