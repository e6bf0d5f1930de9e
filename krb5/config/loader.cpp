// Loading the configuration of this process from the two registry scopes,
// with every default and fallback, and the accessors the rest of the library
// reads it through.
#include <kavtec/kvkrb5_status.h>

#include <algorithm>
#include "krb5/config/config.h"

#include "krb5/config/config_lock.h"
#include "krb5/config/defaults.h"
#include "krb5/config/realm_record.h"
#include "krb5/config/saved_config.h"
#include "krb5/config/registry_values.h"
#include "krb5/core/process.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/registry.h"

#include <atomic>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

namespace kavtec::krb5::config {

namespace {

constexpr int32_t kNotConfigured = K5_E_NOT_CONFIGURED;

struct State {
    std::mutex mutex;
    std::unique_ptr<LoadedConfig> config;
    std::string lastError;
    LoadHooks hooks{};
    bool hooksSet = false;
};

// Never destroyed: the library's destructor may still unload after static
// destructors of this module have run.
State &state()
{
    static State *s = new State;
    return *s;
}

// Set while the initial configuration runs: the loads it causes (through
// its own writes) must not start it again.
std::atomic<int> initialConfigDepth{0};

std::string cut259(std::string text)
{
    if (text.size() > kSlotSize - 1)
        text.resize(kSlotSize - 1);
    return text;
}

std::string describeOpen(reg::Scope scope, reg::Status status, const std::string &why)
{
    const char *what = scope == reg::Scope::Machine ? "machine" : "user";
    std::string text = std::string("the ") + what + " registry database " + reg::Store::pathOf(scope);
    switch (status) {
    case reg::Status::Corrupt:
        return text + " is damaged: " + why;
    case reg::Status::AccessDenied:
        return text + " cannot be opened: " + why;
    default:
        return text + " cannot be opened" + (why.empty() ? std::string() : ": " + why);
    }
}

std::string missingKey(reg::Store &store, const char *hive, std::string_view key)
{
    std::string text = std::string("the key ") + hive + "\\" + std::string(key) + " is missing";
    if (!store.lastError().empty())
        text += " (" + store.lastError() + ")";
    return text;
}

// The values of the KRB5 keys: where each is read from (the user's key,
// the machine's, or the user's with the machine's where the user has
// none), of what type, its default where neither has it, and where it goes.
// The rows run in this order: a default may use a value read before it.
enum class From { User, Machine, UserThenMachine };
enum class Kind { String, Byte, Dword, MultiString };
using SettingValue = std::variant<std::string, uint32_t, std::vector<std::string>>;

struct Setting {
    std::string_view name;
    From from;
    Kind kind;
    size_t minBytes;      // a shorter string counts as missing
    bool firstUseWithout; // the user's value missing: the user is not set up yet
    // The value where neither key has one; null: the configuration cannot
    // load without it, for the reason given in missing.
    SettingValue (*otherwise)(const LoadedConfig &);
    const char *missing;
    void (*store)(LoadedConfig &, SettingValue &);
};

template <class T> T take(SettingValue &value) { return std::get<T>(std::move(value)); }

SettingValue text(std::string value) { return value; }

constexpr Setting kSettings[] = {
    {"DefPrincipal", From::User, Kind::String, 2, true,
     [](const LoadedConfig &) {
         const std::string name = loginName();
         return text(name.empty() ? "Principal_Not_Defined" : name);
     },
     nullptr, [](LoadedConfig &c, SettingValue &v) { c.registry.principal = take<std::string>(v); }},
    {"DefRealm", From::UserThenMachine, Kind::String, 2, true, nullptr, "no default realm is configured",
     [](LoadedConfig &c, SettingValue &v) { c.registry.realm = take<std::string>(v); }},
    {"DefCacheName", From::User, Kind::String, 2, true, [](const LoadedConfig &) { return text("DefCache.cch"); },
     nullptr, [](LoadedConfig &c, SettingValue &v) { c.registry.cacheName = take<std::string>(v); }},
    {"DefCacheMedia", From::UserThenMachine, Kind::Byte, 0, false,
     [](const LoadedConfig &) { return SettingValue(uint32_t(kMediaFile)); }, nullptr,
     [](LoadedConfig &c, SettingValue &v) { c.registry.cacheMedia = uint8_t(take<uint32_t>(v)); }},
    // The user's value, even empty (off), wins over the machine's.
    {"StandardCache", From::UserThenMachine, Kind::String, 0, false, [](const LoadedConfig &) { return text(""); },
     nullptr, [](LoadedConfig &c, SettingValue &v) { c.standardCache = take<std::string>(v); }},
    {"DefaultCcacheName", From::Machine, Kind::String, 0, false, [](const LoadedConfig &) { return text(""); },
     nullptr, [](LoadedConfig &c, SettingValue &v) { c.defaultCcacheName = take<std::string>(v); }},
    {"UserDir", From::UserThenMachine, Kind::String, 1, false, [](const LoadedConfig &) { return text(""); },
     nullptr, [](LoadedConfig &c, SettingValue &v) { c.userDir = take<std::string>(v); }},
    {"PrincipalList", From::User, Kind::MultiString, 0, false,
     [](const LoadedConfig &c) { return SettingValue(std::vector<std::string>{c.registry.principal}); }, nullptr,
     [](LoadedConfig &c, SettingValue &v) { c.principalList = take<std::vector<std::string>>(v); }},
    {"CacheList", From::User, Kind::MultiString, 0, false,
     [](const LoadedConfig &) { return SettingValue(std::vector<std::string>()); }, nullptr,
     [](LoadedConfig &c, SettingValue &v) { c.cacheList = take<std::vector<std::string>>(v); }},
    {"TGSName", From::Machine, Kind::String, 0, false, [](const LoadedConfig &) { return text("krbtgt"); }, nullptr,
     [](LoadedConfig &c, SettingValue &v) { c.tgsName = take<std::string>(v); }},
    {"KadminName", From::Machine, Kind::String, 0, false, [](const LoadedConfig &) { return text("kadmin"); },
     nullptr, [](LoadedConfig &c, SettingValue &v) { c.kadminName = take<std::string>(v); }},
    {"KDCTimeOut", From::Machine, Kind::Byte, 0, false, [](const LoadedConfig &) { return SettingValue(0u); },
     nullptr, [](LoadedConfig &c, SettingValue &v) { c.kdcTimeOut = uint8_t(take<uint32_t>(v)); }},
    {"UdpPreferenceLimit", From::Machine, Kind::Dword, 0, false, [](const LoadedConfig &) { return SettingValue(0u); },
     nullptr, [](LoadedConfig &c, SettingValue &v) { c.udpPreferenceLimit = take<uint32_t>(v); }},
};

// A setting's value in one key, by the typed reads' rules of what counts as
// missing.
std::optional<SettingValue> typedValue(const Setting &setting, const reg::Value *value)
{
    switch (setting.kind) {
    case Kind::String:
        if (auto v = asString(value, setting.minBytes))
            return SettingValue(std::move(*v));
        break;
    case Kind::Byte:
        if (auto v = asByte(value))
            return SettingValue(uint32_t(*v));
        break;
    case Kind::Dword:
        if (auto v = asDword(value))
            return SettingValue(*v);
        break;
    case Kind::MultiString:
        if (auto v = asMultiString(value))
            return SettingValue(std::move(*v));
        break;
    }
    return std::nullopt;
}

// Reads everything into cfg; false with the reason in error when the
// configuration cannot load. firstUse tells whether the user's principal,
// realm or cache name was missing.
bool readConfiguration(LoadedConfig &cfg, bool &firstUse, std::string &error)
{
    std::unique_ptr<reg::Store> machine, user;
    std::string why;
    if (auto s = reg::Store::open(reg::Scope::Machine, machine, &why); s != reg::Status::Ok) {
        error = describeOpen(reg::Scope::Machine, s, why);
        return false;
    }
    // One read transaction for all the machine's values: one state of the
    // database, and its lock taken once rather than per value.
    reg::ReadSnapshot machineSnapshot(*machine);
    if (!machine->keyExists(kRootKey)) {
        error = missingKey(*machine, "HKEY_LOCAL_MACHINE", kRootKey) + " (machine database " +
                reg::Store::pathOf(reg::Scope::Machine) + ")";
        return false;
    }
    if (auto s = reg::Store::open(reg::Scope::User, user, &why); s != reg::Status::Ok) {
        error = describeOpen(reg::Scope::User, s, why);
        return false;
    }
    if (!user->keyExists(kKrb5Key) && user->createKey(kKrb5Key) != reg::Status::Ok) {
        error = "the key HKEY_CURRENT_USER\\" + std::string(kKrb5Key) + " cannot be created: " + user->lastError();
        return false;
    }
    reg::ReadSnapshot userSnapshot(*user);
    if (!machine->keyExists(kKrb5Key)) {
        error = missingKey(*machine, "HKEY_LOCAL_MACHINE", kKrb5Key);
        return false;
    }
    if (!machine->keyExists(kRealmsKey)) {
        error = missingKey(*machine, "HKEY_LOCAL_MACHINE", kRealmsKey);
        return false;
    }

    reg::Store &m = *machine;
    const ValueSet u = ValueSet::read(*user, kKrb5Key);
    const ValueSet mk = ValueSet::read(m, kKrb5Key);
    firstUse = false;
    for (const Setting &setting : kSettings) {
        std::optional<SettingValue> value;
        if (setting.from != From::Machine)
            value = typedValue(setting, u.find(setting.name));
        if (!value && setting.firstUseWithout)
            firstUse = true;
        if (!value && setting.from != From::User)
            value = typedValue(setting, mk.find(setting.name));
        if (!value && setting.otherwise)
            value = setting.otherwise(cfg);
        if (!value) {
            error = std::string(setting.missing) + ": neither HKEY_CURRENT_USER\\" + std::string(kKrb5Key) +
                    " nor HKEY_LOCAL_MACHINE\\" + std::string(kKrb5Key) + " has a " + std::string(setting.name) +
                    " value";
            return false;
        }
        setting.store(cfg, *value);
    }

    cfg.registry.principal = cut259(cfg.registry.principal);
    cfg.registry.realm = cut259(cfg.registry.realm);
    cfg.registry.cacheName = cut259(cfg.registry.cacheName);
    cfg.current = cfg.registry;

    // Machine defaults, the domain map and the realms.
    if (m.keyExists(kDefaultsKey))
        cfg.defaults = readDefaults(m, kDefaultsKey, builtinDefaults());
    else
        cfg.defaults = builtinDefaults();
    cfg.asEncTypes = readInitialEncTypes(m, kDefaultsKey);
    cfg.addressless = readAddressless(m, kDefaultsKey);
    auto weakIn = [&](std::string_view key) {
        return asDword(ValueSet::read(m, key).find("AllowWeakCrypto"));
    };
    cfg.allowWeakCrypto = weakIn(kDefaultsKey).value_or(0) != 0;

    std::vector<reg::Value> mappings;
    if (m.listValues(kDomainMapKey, mappings) == reg::Status::Ok) {
        for (auto &v : mappings) {
            if (auto realm = asString(&v, 0))
                cfg.domainToRealm.emplace_back(v.name, *realm);
        }
    }

    std::vector<std::string> realmNames;
    m.listSubkeys(kRealmsKey, realmNames);
    for (const auto &name : realmNames) {
        const std::string key = joinKey(kRealmsKey, name);
        const ValueSet values = ValueSet::read(m, key);
        RealmConfig realm;
        realm.name = name;
        if (auto kdcs = asMultiString(values.find("Kdc")))
            realm.kdcs = *kdcs;
        else
            realm.kdcs = {asciiLower(name)};
        if (auto admin = asString(values.find("AdminServer"), 2))
            realm.adminServer = *admin;
        else if (!realm.kdcs.empty())
            realm.adminServer = realm.kdcs.front();
        if (auto protocol = asString(values.find("PasswordProtocol"), 0))
            realm.passwordProtocol = *protocol;
        const std::string defaultsKey = joinKey(key, "DEFAULTS");
        realm.defaults = m.keyExists(defaultsKey) ? readDefaults(m, defaultsKey, cfg.defaults) : cfg.defaults;
        realm.asEncTypes = readInitialEncTypes(m, defaultsKey);
        if (realm.asEncTypes.empty())
            realm.asEncTypes = cfg.asEncTypes;
        realm.addressless = readAddressless(m, defaultsKey);
        if (realm.addressless < 0)
            realm.addressless = cfg.addressless;
        if (auto weak = weakIn(defaultsKey))
            realm.allowWeakCrypto = *weak != 0;
        else
            realm.allowWeakCrypto = cfg.allowWeakCrypto;
        cfg.realms.push_back(std::move(realm));
    }
    return true;
}

int32_t fail(std::string reason)
{
    std::lock_guard g(state().mutex);
    state().lastError = std::move(reason);
    return kNotConfigured;
}

int32_t loadOnce(bool keepTemporaryDefault, bool allowInitialConfig)
{
    // A reload replaces a loaded configuration and keeps this process's hold
    // on the temporary default block: were this process its last holder,
    // letting go would remove the block and the reload would start it again
    // from the registry. Nothing is copied aside and put back, which could
    // undo another process's write meanwhile.
    if (keepTemporaryDefault && isLoaded()) {
        std::lock_guard g(state().mutex);
        state().config.reset();
    }
    if (isLoaded())
        return 0;
    LoadHooks hooks{};
    {
        std::lock_guard g(state().mutex);
        if (state().hooksSet)
            hooks = state().hooks;
    }
    if (hooks.ensureTemporaryDefault == nullptr)
        return fail("the library was not started: the temporary default and the initial configuration "
                    "have no owner");

    auto cfg = std::make_unique<LoadedConfig>();
    bool firstUse = false;
    std::string error;
    {
        ConfigLock lock;
        if (!lock.held())
        {
            const std::string why = ipc::runDirProblem();
            return fail("the configuration lock " + std::string(kLockName) + " cannot be taken" +
                        (why.empty() ? std::string() : ": " + why));
        }
        // Databases unchanged since a load saved its configuration give
        // that configuration without opening them.
        const auto before = registryState();
        if (!before || !readSavedConfig(*before, *cfg)) {
            if (!readConfiguration(*cfg, firstUse, error))
                return fail(error);
            if (before && !firstUse) {
                if (const auto after = registryState(); after && *after == *before)
                    saveConfig(*before, *cfg);
            }
        }
    }
    const UserDefaults registry = cfg->registry;
    {
        std::lock_guard g(state().mutex);
        state().config = std::move(cfg);
        state().lastError.clear();
    }
    if (hooks.ensureTemporaryDefault(registry) != 0) {
        unload();
        const std::string why = ipc::SharedMemory::refusal();
        return fail("the temporary default block cannot be created" + (why.empty() ? std::string() : ": " + why));
    }

    if (firstUse && allowInitialConfig && initialConfigDepth.load() == 0) {
        ++initialConfigDepth;
        const int32_t complete = hooks.initialConfiguration();
        --initialConfigDepth;
        unload();
        if (complete == 0)
            // Without a terminal nobody could answer: say what to set.
            return fail("the initial configuration was cancelled; set DefPrincipal, DefRealm and DefCacheName, "
                        "for example: kvreg set 'HKCU\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5' DefPrincipal alice "
                        "(then DefRealm EXAMPLE.COM and DefCacheName alice.cch the same way)");
        return loadOnce(false, false);
    }
    return 0;
}

template <class T, class F> T read(F &&fn, T otherwise)
{
    std::lock_guard g(state().mutex);
    if (!state().config)
        return otherwise;
    return fn(*state().config);
}

} // namespace

int32_t load(bool keepTemporaryDefault)
{
    try {
        return loadOnce(keepTemporaryDefault, true);
    } catch (const std::bad_alloc &) {
        unload();
        return fail("out of memory");
    }
}

void setLoadHooks(const LoadHooks &hooks)
{
    std::lock_guard g(state().mutex);
    state().hooks = hooks;
    state().hooksSet = hooks.ensureTemporaryDefault != nullptr && hooks.releaseTemporaryDefault != nullptr &&
                       hooks.initialConfiguration != nullptr;
}

void unload()
{
    bool wasLoaded;
    void (*release)() = nullptr;
    {
        std::lock_guard g(state().mutex);
        wasLoaded = state().config != nullptr;
        state().config.reset();
        release = state().hooks.releaseTemporaryDefault;
    }
    if (wasLoaded && release != nullptr)
        release();
}

int32_t reload() { return load(true); }

bool isLoaded()
{
    std::lock_guard g(state().mutex);
    return state().config != nullptr;
}

std::string lastLoadError()
{
    std::lock_guard g(state().mutex);
    return state().lastError;
}

std::optional<LoadedConfig> snapshot()
{
    return read<std::optional<LoadedConfig>>([](const LoadedConfig &c) { return std::optional(c); }, std::nullopt);
}

std::optional<RealmConfig> findRealm(std::string_view name)
{
    return read<std::optional<RealmConfig>>(
        [&](const LoadedConfig &c) -> std::optional<RealmConfig> {
            const std::string_view wanted = name.empty() ? std::string_view(c.current.realm) : name;
            for (const auto &r : c.realms)
                if (r.name == wanted)
                    return r;
            return std::nullopt;
        },
        std::nullopt);
}

CfgRealm *copyRealm(const char *name)
{
    try {
        auto realm = findRealm(name ? std::string_view(name) : std::string_view());
        if (!realm)
            return nullptr;
        return makeRealmRecord(realm->name, realm->kdcs, realm->adminServer, realm->defaults);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

std::vector<std::string> kdcList(std::string_view realm)
{
    if (realm.empty())
        return {};
    auto r = findRealm(realm);
    return r ? r->kdcs : std::vector<std::string>();
}

std::vector<std::string> realmNames()
{
    return read<std::vector<std::string>>(
        [](const LoadedConfig &c) {
            std::vector<std::string> names;
            for (const auto &r : c.realms)
                names.push_back(r.name);
            return names;
        },
        {});
}

bool weakCryptoAllowed(std::string_view realm)
{
    return read<bool>(
        [realm](const LoadedConfig &c) {
            for (const auto &r : c.realms)
                if (r.name == realm)
                    return r.allowWeakCrypto;
            return c.allowWeakCrypto;
        },
        false);
}

std::vector<int32_t> typesInEffect(std::string_view realm, std::vector<int32_t> types)
{
    const bool weak = weakCryptoAllowed(realm);
    std::erase_if(types, [weak](int32_t t) { return t == kRc4Hmac && !weak; });
    if (weak && std::find(types.begin(), types.end(), kRc4Hmac) == types.end())
        types.push_back(kRc4Hmac);
    return types;
}

uint32_t udpPreferenceLimit()
{
    return read<uint32_t>([](const LoadedConfig &c) { return c.udpPreferenceLimit; }, 0);
}

uint8_t kdcTimeOut()
{
    return read<uint8_t>([](const LoadedConfig &c) { return c.kdcTimeOut; }, 0);
}

CfgDefaults machineDefaults()
{
    return read<CfgDefaults>([](const LoadedConfig &c) { return c.defaults; }, builtinDefaults());
}

std::string tgsName()
{
    return read<std::string>([](const LoadedConfig &c) { return c.tgsName; }, "krbtgt");
}

std::string kadminName()
{
    return read<std::string>([](const LoadedConfig &c) { return c.kadminName; }, "kadmin");
}

std::vector<std::pair<std::string, std::string>> domainToRealm()
{
    return read<std::vector<std::pair<std::string, std::string>>>(
        [](const LoadedConfig &c) { return c.domainToRealm; }, {});
}

std::string standardCache()
{
    return read<std::string>([](const LoadedConfig &c) { return c.standardCache; }, {});
}

std::string defaultCcacheName()
{
    return read<std::string>([](const LoadedConfig &c) { return c.defaultCcacheName; }, {});
}

std::string userDir()
{
    return read<std::string>([](const LoadedConfig &c) { return c.userDir; }, {});
}

UserDefaults currentDefaults()
{
    return read<UserDefaults>([](const LoadedConfig &c) { return c.current; }, {});
}

UserDefaults registryDefaults()
{
    return read<UserDefaults>([](const LoadedConfig &c) { return c.registry; }, {});
}

bool setCurrentDefaults(const UserDefaults &values)
{
    std::lock_guard g(state().mutex);
    if (!state().config)
        return false;
    UserDefaults &cur = state().config->current;
    cur.principal = cut259(values.principal);
    cur.realm = cut259(values.realm);
    cur.cacheName = cut259(values.cacheName);
    cur.cacheMedia = values.cacheMedia;
    return true;
}

int32_t resolveCacheType(int32_t type)
{
    if (type == kMediaFile || type == kMediaSharedMemory)
        return type;
    return read<int32_t>([](const LoadedConfig &c) { return int32_t(c.current.cacheMedia); }, kMediaFile);
}

} // namespace kavtec::krb5::config

namespace kavtec::krb5 {

int32_t configLoadAtAttach()
{
    const int32_t status = config::load(false);
    if (status != 0)
        std::fprintf(stderr, "kvkrb5: the configuration cannot be loaded: %s\n", config::lastLoadError().c_str());
    return status;
}

void configUnload() { config::unload(); }

} // namespace kavtec::krb5
