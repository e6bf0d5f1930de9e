// kvk config show: the configuration in effect for this user (machine
// defaults, realms, domain map, the user's values), and a warning for every
// stored value that is ignored because of its type or size.
#include "tools/kvk/config_show.h"

#include "tools/kvk/names.h"

#include <kavtec/kvkrb5.h>
#include <kavtec/kvkrb5_owned.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

namespace kvk {

namespace {

const char *typeName(uint32_t type)
{
    switch (type) {
    case 1: return "a string";
    case 2: return "an expandable string";
    case 3: return "binary";
    case 4: return "a dword";
    case 7: return "a multi-string";
    default: return "of another type";
    }
}

int warnings = 0;

// The ignored values the library found under key of scope (1 machine, 2 user).
void check(const CfgStoredReport &report, int32_t scope, const std::string &key)
{
    const char *scopeName = scope == 1 ? "machine" : "user";
    for (int32_t i = 0; i < report.ignoredCount; ++i) {
        const CfgIgnoredValue &v = report.ignored[i];
        if (v.scope != scope || key != v.key)
            continue;
        ++warnings;
        std::printf("warning: %s %s\\%s is ignored: it is %s of %u bytes, it must be %s\n", scopeName, v.key, v.name,
                    typeName(v.type), v.size, v.expected);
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
    const std::string krb5 = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5";
    CfgStoredReport *stored = nullptr;
    if (const int32_t rc = kvCfgGetStoredReport(&stored); rc != 0) {
        const kavtec::LibString text(k5osRCString(rc, nullptr));
        std::fprintf(stderr, "kvk config show: the stored configuration cannot be read: %s (%d)\n",
                     text ? text.get() : "error", rc);
        return 1;
    }
    const CfgStoredReport &report = *stored;
    warnings = 0;

    CfgDefaults d{};
    kvCfgGetDefaults(&d);
    std::printf("Machine (%s)\n", report.machinePath);
    kavtec::LibString realm;
    kvCfgGetDefaultRealm(realm.out());
    std::printf("  default realm:       %s\n", realm ? realm.get() : "(none)");
    std::printf("  KDC options added:   %s (KDCDefOpts 0x%08x)\n", optionsInWords(d.KDCDefOpts).c_str(),
                uint32_t(d.KDCDefOpts));
    std::printf("  ticket lifetime:     %d s\n  clock skew allowed:  %d s\n", d.TKTLifeTime, d.ClockSkew);
    std::printf("  encryption types:    %s\n", etypeList(d.TGSEncTypes, d.TGSEncTypesCount).c_str());
    std::printf("  ticket addresses:    %s\n", report.addressless < 0 ? "the host's (AddresslessTickets not set)"
                                             : report.addressless  ? "none (AddresslessTickets 1)"
                                                                   : "the host's (AddresslessTickets 0)");
    std::printf("  checksum types:      KDC requests %d, AP requests %d, KRB-SAFE %d\n", d.KDCReqSumType,
                d.ApReqSumType, d.SafeSumType);
    check(report, 1, krb5);
    check(report, 1, krb5 + "\\DEFAULTS");
    for (int32_t i = 0; i < report.realmCount; ++i) {
        const std::string name = report.realms[i];
        CfgRealm *r = nullptr;
        if (kvCfgGetRealmStruct(name.c_str(), &r, nullptr, nullptr) == 0 && r) {
            std::string kdcs;
            const char *p = r->KDCs;
            for (int32_t k = 0; p && k < r->KDCCount; ++k, p += std::strlen(p) + 1)
                kdcs += (kdcs.empty() ? "" : ", ") + std::string(p);
            std::printf("  realm %s: KDCs %s; admin server %s\n", name.c_str(), kdcs.c_str(),
                        r->adminServer ? r->adminServer : "(none)");
        }
        const std::string key = krb5 + "\\REALMS\\" + name;
        // How and where passwords are changed, as the password change reads it.
        const std::string protocol = report.passwordProtocols[i];
        std::string server = r && r->adminServer ? r->adminServer : "";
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
        check(report, 1, key);
        check(report, 1, key + "\\DEFAULTS");
    }
    for (int32_t i = 0; i < report.domainCount; ++i)
        std::printf("  domain %s -> %s\n", report.domains[i], report.domainRealms[i]);
    std::printf("User (%s)\n", report.userPath);
    CfgUserData *u = nullptr;
    if (kvCfgGetUserData(0xFFFFFFFFu, &u) == 0 && u) {
        std::printf("  principal:           %s@%s\n", u->DefPrincipal ? u->DefPrincipal : "(none)",
                    u->DefRealm ? u->DefRealm : "(none)");
        std::printf("  cache:               %s (%s)\n", u->DefCacheName ? u->DefCacheName : "(none)",
                    u->DefCacheMedia == 3 ? "shared memory" : "file");
        std::printf("  user folder:         %s\n", u->UserDir ? u->UserDir : "(none)");
    }
    kvCfgFreeUserData(&u);
    if (report.userStandardCache != nullptr && report.userStandardCache[0] != '\0')
        std::printf("  standard cache kept in step: %s\n", report.userStandardCache);
    check(report, 2, krb5);
    if (warnings)
        std::printf("%d stored value%s ignored\n", warnings, warnings == 1 ? " is" : "s are");
    kvCfgFreeStoredReport(&stored);
    return 0;
}

} // namespace kvk
