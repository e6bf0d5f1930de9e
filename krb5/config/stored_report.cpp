// The configuration as the two stores hold it, for a report of what is in
// effect (kvk config show): the stores' files, what is stored beside the
// loaded values, and every stored value the configuration ignores because
// of its type or size, with what it must be.
#include <kavtec/kvkrb5.h>
#include <kavtec/kvkrb5_status.h>

#include "krb5/config/config.h"
#include "krb5/config/config_lock.h"
#include "krb5/config/realm_record.h"
#include "krb5/config/registry_values.h"
#include "krb5/config/store_access.h"
#include "krb5/core/alloc.h"

#include <cstring>
#include <string>
#include <vector>

namespace kavtec::krb5::config {

namespace {

// What a stored value must be to be used: its type and its size bounds.
struct Rule {
    // The value's name under the key that check is given; the rule itself does not say which key
    // that is.
    const char *name;
    uint32_t type;
    // Inclusive bounds on the raw stored bytes. A minimum of 1 rejects a value without data; a
    // minimum of 2 on a string also rejects one that holds nothing but its terminating null.
    size_t minBytes, maxBytes;
    // Reaches the caller's report as this very pointer, neither copied nor freed, so it must be a
    // string literal or otherwise outlive every report.
    const char *expect; // in words
};
// As an upper bound this makes the size test pass for any length.
constexpr size_t kAny = SIZE_MAX;
const Rule kMachineRules[] = {
    {"DefRealm", reg::REG_SZ, 2, kAny, "a string"},
    {"DefCacheMedia", reg::REG_BINARY, 1, 1, "one binary byte (02 file, 03 shared memory)"},
    {"KDCTimeOut", reg::REG_BINARY, 1, 1, "one binary byte of seconds"},
    {"TGSName", reg::REG_SZ, 1, kAny, "a string"},
    {"KadminName", reg::REG_SZ, 1, kAny, "a string"},
};
// Applied to the machine's defaults key and again to the DEFAULTS subkey of each realm. String
// sizes include the terminating null: the 36 bytes allowed for SendAuthVersion are 35 characters
// and the null.
const Rule kDefaultsRules[] = {
    {"KDCDefOpts", reg::REG_DWORD, 4, 4, "a dword"},
    {"TKTLifeTime", reg::REG_DWORD, 4, 4, "a dword of seconds"},
    {"ClockSkew", reg::REG_DWORD, 4, 4, "a dword of seconds"},
    {"CacheVersion", reg::REG_BINARY, 2, 2, "two binary bytes"},
    {"KDCReqSumType", reg::REG_BINARY, 1, 1, "one binary byte"},
    {"ApReqSumType", reg::REG_BINARY, 1, 1, "one binary byte"},
    {"SafeSumType", reg::REG_BINARY, 1, 1, "one binary byte"},
    {"TGSEncTypes", reg::REG_BINARY, 1, 19, "1 to 19 binary bytes"},
    {"TKTEncTypes", reg::REG_BINARY, 1, 19, "1 to 19 binary bytes"},
    {"SendAuthVersion", reg::REG_SZ, 1, 36, "a string of up to 35 characters"},
    {"PreAuthList", reg::REG_BINARY, 1, 11, "1 to 11 binary bytes"},
    {"ASEncTypes", reg::REG_BINARY, 1, 19, "1 to 19 binary bytes"},
    {"AddresslessTickets", reg::REG_DWORD, 4, 4, "a dword (1 or 0)"},
};
const Rule kRealmRules[] = {
    {"Kdc", reg::REG_MULTI_SZ, 1, kAny, "a multi-string (kvreg set ... Kdc --type multi HOST...)"},
    {"AdminServer", reg::REG_SZ, 1, kAny, "a string"},
    {"PasswordProtocol", reg::REG_SZ, 1, kAny, "a string"},
};
const Rule kUserRules[] = {
    {"DefPrincipal", reg::REG_SZ, 2, kAny, "a string"},
    {"DefRealm", reg::REG_SZ, 2, kAny, "a string"},
    {"DefCacheName", reg::REG_SZ, 2, kAny, "a string"},
    {"DefCacheMedia", reg::REG_BINARY, 1, 1, "one binary byte (02 file, 03 shared memory)"},
    {"StandardCache", reg::REG_SZ, 1, kAny, "a string"},
};

// One stored value that failed its rule. The scope is 1 for the machine's store and 2 for the
// user's, as readMachine and readUser pass it; type and size are those found in the store, not
// those wanted.
struct Ignored {
    int32_t scope;
    std::string key, name;
    uint32_t type, size;
    const char *expected;
};

// Looks up each rule's value under key and appends those that are present but do not fit. The
// table's length is deduced from the array, so a new row needs no change here.
template <size_t N>
void check(reg::Store &store, int32_t scope, const std::string &key, const Rule (&rules)[N],
           std::vector<Ignored> &out)
{
    for (const Rule &r : rules) {
        reg::Value v;
        // A value that is missing or cannot be read is not an ignored value, so it is passed over
        // without an entry.
        if (store.getValue(key, r.name, v) != reg::Status::Ok)
            continue;
        // An expandable string may stand in for a plain one, but no other type is exchangeable.
        const bool typeOk = v.type == r.type || (r.type == reg::REG_SZ && v.type == reg::REG_EXPAND_SZ);
        // For example, KDCTimeOut stored as two binary bytes has the right type but exceeds its
        // maximum of 1, so it is listed with size 2.
        const bool sizeOk = v.data.size() >= r.minBytes && v.data.size() <= r.maxBytes;
        if (!typeOk || !sizeOk)
            out.push_back({scope, key, r.name, v.type, uint32_t(v.data.size()), r.expect});
    }
}

// What the report holds before it is handed out.
struct Stored {
    std::string machinePath, userPath;
    // Stays -1 when the machine's defaults key yields no dword, which keeps "not stored" apart
    // from a stored 0.
    int32_t addressless = -1;
    bool machineConfigured = false;
    // Two pairs of parallel lists: protocols[i] belongs to realms[i], and domainRealms[i] to
    // domains[i]. The report carries one count per pair, so both lists of a pair must grow
    // together.
    std::vector<std::string> realms, protocols, domains, domainRealms;
    bool haveStandardCache = false;
    std::string standardCache;
    std::vector<Ignored> ignored;
};

void readMachine(reg::Store &m, Stored &s)
{
    const std::string krb5(kKrb5Key), defaults(kDefaultsKey), realms(kRealmsKey);
    s.machineConfigured = m.keyExists(krb5);
    uint32_t addressless = 0;
    if (m.getDword(defaults, "AddresslessTickets", addressless) == reg::Status::Ok)
        s.addressless = int32_t(addressless);
    check(m, 1, krb5, kMachineRules, s.ignored);
    check(m, 1, defaults, kDefaultsRules, s.ignored);
    m.listSubkeys(realms, s.realms);
    for (const auto &name : s.realms) {
        const std::string key = joinKey(realms, name);
        std::string protocol;
        // The status is not looked at because an entry is pushed for every realm either way;
        // skipping one would shift the protocols of all realms after it.
        m.getString(key, "PasswordProtocol", protocol);
        s.protocols.push_back(protocol);
        check(m, 1, key, kRealmRules, s.ignored);
        check(m, 1, joinKey(key, "DEFAULTS"), kDefaultsRules, s.ignored);
    }
    std::vector<reg::Value> map;
    m.listValues(kDomainMapKey, map);
    for (const auto &v : map)
        if (v.type == reg::REG_SZ && !v.data.empty()) {
            // Values of another type or without data are left out of both lists, which keeps the
            // pair aligned.
            s.domains.push_back(v.name);
            // Stored data need not end in a null, so the length is the first null or the end of
            // the data, whichever comes first: four bytes holding "ABC" and a null give three
            // characters.
            s.domainRealms.push_back(std::string(reinterpret_cast<const char *>(v.data.data()),
                                                 strnlen(reinterpret_cast<const char *>(v.data.data()),
                                                         v.data.size())));
        }
}

void readUser(reg::Store &u, Stored &s)
{
    const std::string krb5(kKrb5Key);
    // The status is kept beside the text so that a value read as an empty string can be told from
    // one that is not there.
    s.haveStandardCache = u.getString(krb5, "StandardCache", s.standardCache) == reg::Status::Ok;
    check(u, 2, krb5, kUserRules, s.ignored);
}

// Releases a finished report as well as one that handOut had to abandon halfway; the latter works
// because the record starts zeroed and its counts cover just the entries begun. The expected texts
// are not freed, as they belong to the rule tables.
void freeReport(CfgStoredReport *r)
{
    if (r == nullptr)
        return;
    kvFree(r->machinePath);
    kvFree(r->userPath);
    kvFree(r->realms);
    kvFree(r->passwordProtocols);
    kvFree(r->domains);
    kvFree(r->domainRealms);
    kvFree(r->userStandardCache);
    for (int32_t i = 0; r->ignored != nullptr && i < r->ignoredCount; ++i) {
        kvFree(r->ignored[i].key);
        kvFree(r->ignored[i].name);
    }
    kvFree(r->ignored);
    kvFree(r);
}

// One allocation per string and list, so that the record is released by
// kvCfgFreeStoredReport alone; null on a memory failure.
CfgStoredReport *handOut(const Stored &s)
{
    auto *r = static_cast<CfgStoredReport *>(kvMalloc(sizeof(CfgStoredReport)));
    if (r == nullptr)
        return nullptr;
    // The chain below stops at its first failed allocation, and freeReport then reads every
    // pointer, including those never assigned.
    std::memset(r, 0, sizeof *r);
    bool ok = (r->machinePath = copyString(s.machinePath)) != nullptr &&
              (r->userPath = copyString(s.userPath)) != nullptr &&
              (r->realms = makePackedArray(s.realms)) != nullptr &&
              (r->passwordProtocols = makePackedArray(s.protocols)) != nullptr &&
              (r->domains = makePackedArray(s.domains)) != nullptr &&
              (r->domainRealms = makePackedArray(s.domainRealms)) != nullptr &&
              (!s.haveStandardCache || (r->userStandardCache = copyString(s.standardCache)) != nullptr);
    r->addressless = s.addressless;
    r->machineConfigured = s.machineConfigured ? 1 : 0;
    // Also the length of passwordProtocols, as domainCount is that of domainRealms.
    r->realmCount = int32_t(s.realms.size());
    r->domainCount = int32_t(s.domains.size());
    if (ok && !s.ignored.empty()) {
        r->ignored = static_cast<CfgIgnoredValue *>(kvMalloc(uint32_t(s.ignored.size() * sizeof(CfgIgnoredValue))));
        ok = r->ignored != nullptr;
        if (ok)
            std::memset(r->ignored, 0, s.ignored.size() * sizeof(CfgIgnoredValue));
        for (size_t i = 0; ok && i < s.ignored.size(); ++i) {
            const Ignored &from = s.ignored[i];
            CfgIgnoredValue &to = r->ignored[i];
            // Raised before the strings are copied, so that a failure inside this entry still gets
            // its key released. If the name of entry 2 cannot be copied, the count is already 3
            // and freeReport visits entries 0 to 2.
            r->ignoredCount = int32_t(i + 1);
            to.scope = from.scope;
            to.type = from.type;
            to.size = from.size;
            to.expected = from.expected;
            ok = (to.key = copyString(from.key)) != nullptr && (to.name = copyString(from.name)) != nullptr;
        }
    }
    if (!ok) {
        freeReport(r);
        return nullptr;
    }
    return r;
}

} // namespace

} // namespace kavtec::krb5::config

using namespace kavtec::krb5::config;
namespace reg = kavtec::reg;

extern "C" {

// Collects everything into a Stored first and allocates the caller's record last. A store that
// cannot be opened is no error: its part of the report keeps the defaults of Stored, such as
// addressless -1 and empty lists.
KVKRB5_API int32_t kvCfgGetStoredReport(CfgStoredReport **out) noexcept
{
    if (out == nullptr)
        return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    return kavtec::krb5::guardedExport([&] {
        Stored s;
        // Asked of the scope rather than of an open store, so the paths are reported even when
        // opening fails.
        s.machinePath = reg::Store::pathOf(reg::Scope::Machine);
        s.userPath = reg::Store::pathOf(reg::Scope::User);
        {
            ConfigLock lock;
            if (auto machine = openScope(reg::Scope::Machine))
                readMachine(*machine, s);
            if (auto user = openScope(reg::Scope::User))
                readUser(*user, s);
        }
        *out = handOut(s);
        // The copying needs only the local Stored, so it happens after the lock and both stores
        // are released.
        return *out != nullptr ? 0 : K5_E_NO_MEMORY;
    });
}

// Clears the caller's pointer after the release, so calling again with the same variable does
// nothing. The result is 0 in every case.
KVKRB5_API int32_t kvCfgFreeStoredReport(CfgStoredReport **report) noexcept
{
    if (report != nullptr) {
        freeReport(*report);
        *report = nullptr;
    }
    return 0;
}

} // extern "C"
