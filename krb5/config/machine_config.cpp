// The exported functions over the machine configuration: protocol defaults,
// realms, the domain-to-realm map, the default realm and cache media.
// A writer that changes nothing (the database will not open, is read-only
// for this user, its lock is not held or the write fails) returns 103;
// callers ask kvCfgIsAdmin first.
#include "krb5/config/config.h"

#include "krb5/config/config_lock.h"
#include "krb5/config/defaults.h"
#include "krb5/config/realm_record.h"
#include "krb5/config/registry_values.h"
#include "krb5/config/store_access.h"

#include <kavtec/kvkrb5_status.h>

#include <cstring>
#include <strings.h>

using namespace kavtec::krb5::config;
namespace reg = kavtec::reg;

namespace {

constexpr uint32_t kAllDefaults = 0x1FFF;

// Runs write in one transaction of the machine database, under the
// configuration lock; K5_E_GENERAL_FAILURE when the database will not
// open, may not be written, the lock is not held or the transaction fails.
template <class Write> int32_t writeMachine(Write &&write)
{
    auto machine = openScope(reg::Scope::Machine);
    if (!machine)
        return K5_E_GENERAL_FAILURE;
    ConfigLock lock;
    if (!lock.held() || !machine->writable())
        return K5_E_GENERAL_FAILURE;
    return machine->transaction(write) == reg::Status::Ok ? 0 : K5_E_GENERAL_FAILURE;
}

// A realm name names a key below REALMS: it must be one key name, so that
// it cannot reach REALMS itself or another realm's subkey.
bool validRealmName(const char *realm)
{
    return realm != nullptr && realm[0] != '\0' && std::strchr(realm, '\\') == nullptr;
}

std::vector<std::string> names(int32_t count, const char *const *list)
{
    std::vector<std::string> out;
    if (list == nullptr)
        return out;
    for (int32_t i = 0; i < count; ++i)
        out.emplace_back(list[i] ? list[i] : "");
    return out;
}

// The domains whose mapping names realm, in registry order.
std::vector<std::string> domainsOf(reg::Store &machine, std::string_view realm)
{
    std::vector<reg::Value> values;
    std::vector<std::string> out;
    if (machine.listValues(kDomainMapKey, values) != reg::Status::Ok)
        return out;
    for (const auto &v : values) {
        if (v.type != reg::REG_SZ && v.type != reg::REG_EXPAND_SZ)
            continue;
        const auto *p = reinterpret_cast<const char *>(v.data.data());
        if (std::string_view(p, strnlen(p, v.data.size())) == realm)
            out.push_back(v.name);
    }
    return out;
}

// A machine KRB5 string value as stored, in a new allocation in *out; *out
// stays as it was when the value is missing or cannot be copied.
void copyMachineString(const char *name, size_t minBytes, char **out)
{
    kavtec::krb5::guardedValue(0, [&] {
        auto machine = openScope(reg::Scope::Machine);
        if (!machine)
            return 0;
        ConfigLock lock;
        if (auto text = readString(*machine, kKrb5Key, name, minBytes))
            if (char *copy = makeString(*text))
                *out = copy;
        return 0;
    });
}

} // namespace

extern "C" {

KVKRB5_API int32_t kvCfgIsAdmin(void) noexcept
{
    return kavtec::krb5::guardedValue(0, [] {
        auto machine = openScope(reg::Scope::Machine);
        if (!machine)
            return 0;
        ConfigLock lock;
        return (machine->writable() && machine->keyExists(kRootKey)) ? 1 : 0;
    });
}

KVKRB5_API CfgDefaults *kvCfgGetDefaultDefaults(CfgDefaults *defaults) noexcept
{
    if (defaults != nullptr) {
        const CfgDefaults d = builtinDefaults();
        std::memcpy(defaults, &d, sizeof d);
    }
    return defaults;
}

KVKRB5_API int32_t kvCfgGetDefaults(CfgDefaults *defaults) noexcept
{
    if (defaults == nullptr)
        return -1;
    return kavtec::krb5::guardedValue(-1, [&] {
        auto machine = openScope(reg::Scope::Machine);
        if (!machine)
            return -1;
        ConfigLock lock;
        if (!lock.held() || !machine->keyExists(kKrb5Key) || !machine->keyExists(kDefaultsKey))
            return -1;
        const CfgDefaults d = readDefaults(*machine, kDefaultsKey, builtinDefaults());
        std::memcpy(defaults, &d, sizeof d);
        return 0;
    });
}

KVKRB5_API int32_t kvCfgUpdateDefaults(uint32_t mask, const CfgDefaults *defaults) noexcept
{
    if (defaults == nullptr)
        return 0;
    CfgDefaults values;
    std::memcpy(&values, defaults, sizeof values);
    return kavtec::krb5::guardedExport([&] {
        return writeMachine([&](reg::Store &s) {
            // Without its KRB5 key the machine is not configured: nothing
            // is created below it.
            if (!s.keyExists(kKrb5Key))
                return reg::Status::NotFound;
            writeDefaults(s, kDefaultsKey, mask, values);
            return reg::Status::Ok;
        });
    });
}

KVKRB5_API int32_t kvCfgUpdateRealm(const char *realm, int32_t kdcCount, const char *const *kdcs,
                                    const char *adminServer, const CfgDefaults *defaults,
                                    int32_t domainCount, const char *const *domains, void *) noexcept
{
    if (!validRealmName(realm))
        return 1;
    return kavtec::krb5::guardedExport([&] {
        const std::string realmKey = joinKey(kRealmsKey, realm);
        const std::string defaultsKey = joinKey(realmKey, "DEFAULTS");
        const bool withDomains = domainCount != 0 && domains != nullptr;
        const bool update = kdcs != nullptr || adminServer != nullptr || defaults != nullptr || withDomains;
        int32_t result = 0;
        // One transaction: a process that loads meanwhile sees the realm as
        // it was or as it is now, never half of it.
        const int32_t written = writeMachine([&](reg::Store &s) {
            if (!update) {
                s.deleteKey(defaultsKey);
                s.deleteKey(realmKey);
                for (const auto &domain : domainsOf(s, realm))
                    s.deleteValue(kDomainMapKey, domain);
                return reg::Status::Ok;
            }
            s.createKey(realmKey);
            if (kdcs != nullptr) {
                const auto list = names(kdcCount, kdcs);
                const auto data = multiStringData(list, false);
                s.setValue(realmKey, "Kdc", reg::REG_MULTI_SZ, data);
            }
            if (adminServer != nullptr) {
                if (adminServer[0] != '\0')
                    writeString(s, realmKey, "AdminServer", adminServer);
                else
                    s.deleteValue(realmKey, "AdminServer");
            }
            if (defaults != nullptr) {
                if (s.createKey(defaultsKey) != reg::Status::Ok) {
                    result = 1;
                    return reg::Status::Ok; // keep what was written, as a failed write would
                }
                CfgDefaults values;
                std::memcpy(&values, defaults, sizeof values);
                writeDefaults(s, defaultsKey, kAllDefaults, values);
            }
            if (withDomains)
                for (const auto &domain : names(domainCount, domains))
                    writeString(s, kDomainMapKey, domain, realm);
            return reg::Status::Ok;
        });
        if (result == 0)
            result = written;
        if (result != 0)
            return result;
        reload();
        return 0;
    });
}

KVKRB5_API int32_t kvCfgUpdateRealmD2rMap(const char *realm, int32_t domainCount, const char *const *domains,
                                          void *) noexcept
{
    if (realm == nullptr)
        return 1;
    return kavtec::krb5::guardedExport([&] {
        const auto given = names(domains ? domainCount : 0, domains);
        const int32_t written = writeMachine([&](reg::Store &s) {
            for (const auto &domain : given)
                writeString(s, kDomainMapKey, domain, realm);
            if (!given.empty()) {
                for (const auto &domain : domainsOf(s, realm)) {
                    bool keep = false;
                    for (const auto &g : given)
                        keep = keep || strcasecmp(g.c_str(), domain.c_str()) == 0;
                    if (!keep)
                        s.deleteValue(kDomainMapKey, domain);
                }
            }
            return reg::Status::Ok;
        });
        if (written != 0)
            return written;
        reload();
        return 0;
    });
}

KVKRB5_API int32_t kvCfgGetRealmStruct(const char *realm, CfgRealm **out, int32_t *domainCount, char ***domains) noexcept
{
    if (!validRealmName(realm))
        return 0;
    return kavtec::krb5::guardedExport([&] {
        auto machine = openScope(reg::Scope::Machine);
        if (!machine)
            return 0;
        ConfigLock lock;
        const std::string key = joinKey(kRealmsKey, realm);
        if (!lock.held() || !machine->keyExists(key))
            return 0;
        // Key names compare without regard to case; the record carries the
        // name as the realm's key spells it.
        std::string name = realm;
        std::vector<std::string> realms;
        machine->listSubkeys(kRealmsKey, realms);
        for (const auto &r : realms)
            if (strcasecmp(r.c_str(), realm) == 0)
                name = r;
        auto kdcs = readMultiString(*machine, key, "Kdc").value_or(std::vector<std::string>{asciiLower(name)});
        std::string admin = readString(*machine, key, "AdminServer", 2).value_or(kdcs.empty() ? "" : kdcs.front());
        const std::string defaultsKey = joinKey(key, "DEFAULTS");
        const CfgDefaults d = machine->keyExists(defaultsKey)
                                  ? readDefaults(*machine, defaultsKey, builtinDefaults())
                                  : builtinDefaults();
        if (out != nullptr)
            *out = makeRealmRecord(name, kdcs, admin, d);
        if (domainCount != nullptr && domains != nullptr) {
            const auto list = domainsOf(*machine, name);
            *domains = makePackedArray(list);
            *domainCount = *domains ? int32_t(list.size()) : 0;
        }
        return 0;
    });
}

KVKRB5_API int32_t kvCfgFreeRealmStruct(CfgRealm **realm, int32_t *domainCount, char ***domains) noexcept
{
    if (realm != nullptr) {
        kvFree(*realm);
        *realm = nullptr;
    }
    if (domainCount != nullptr)
        *domainCount = 0;
    if (domains != nullptr) {
        kvFree(*domains);
        *domains = nullptr;
    }
    return 0;
}

KVKRB5_API int32_t kvCfgGetD2RMap(int32_t *, char ***, char ***) noexcept { return 0; }
KVKRB5_API int32_t kvCfgUpdateD2RMap(int32_t, char **, char **) noexcept { return 0; }

KVKRB5_API int32_t kvCfgFreeD2RMap(int32_t *count, char ***domains, char ***realms) noexcept
{
    if (count != nullptr)
        *count = 0;
    for (char ***array : {domains, realms}) {
        if (array != nullptr) {
            kvFree(*array);
            *array = nullptr;
        }
    }
    return 0;
}

KVKRB5_API int32_t kvCfgGetDefaultRealm(char **out) noexcept
{
    if (out == nullptr)
        return 1;
    copyMachineString("DefRealm", 2, out);
    return 0;
}

KVKRB5_API int32_t kvCfgSetDefaultRealm(const char *realm) noexcept
{
    if (realm == nullptr)
        return 1;
    return kavtec::krb5::guardedExport([&] {
        const int32_t written =
            writeMachine([&](reg::Store &s) { return writeString(s, kKrb5Key, "DefRealm", realm); });
        if (written != 0)
            return written;
        reload();
        return 0;
    });
}

KVKRB5_API int32_t kvCfgGetDefaultMedia(void) noexcept
{
    return kavtec::krb5::guardedValue(0, [] {
        auto machine = openScope(reg::Scope::Machine);
        if (!machine)
            return 0;
        ConfigLock lock;
        return int32_t(readByte(*machine, kKrb5Key, "DefCacheMedia").value_or(0));
    });
}

KVKRB5_API int32_t kvCfgSetDefaultMedia(int32_t media) noexcept
{
    kavtec::krb5::guardedValue(0, [&] {
        if (auto machine = openScope(reg::Scope::Machine)) {
            ConfigLock lock;
            const uint8_t byte = uint8_t(media & 0xFF);
            if (lock.held())
                writeBinary(*machine, kKrb5Key, "DefCacheMedia", std::span<const uint8_t>(&byte, 1));
        }
        return 0;
    });
    return media;
}

KVKRB5_API int32_t kvCfgGetGlobalUserDir(char **out) noexcept
{
    if (out != nullptr)
        copyMachineString("UserDir", 1, out);
    return 0;
}

} // extern "C"
