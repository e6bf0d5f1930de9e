// The configuration loaded in this process, for the other parts of the
// library. The loaded configuration is read from the registry at attach and
// replaced after each reloading write; these functions copy out of it under
// a process-local lock, so callers never hold a pointer into a configuration
// that a reload may release.
#pragma once

#include <kavtec/kvkrb5.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavtec::krb5::config {

// Registry layout.
inline constexpr std::string_view kRootKey = "SOFTWARE\\Lumetra\\KAVTEC";
inline constexpr std::string_view kKrb5Key = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5";
inline constexpr std::string_view kDefaultsKey = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\DEFAULTS";
inline constexpr std::string_view kRealmsKey = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS";
inline constexpr std::string_view kDomainMapKey = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\DOMAIN_TO_REALM";
// The named lock that serializes configuration reads and writes across processes.
inline constexpr const char *kLockName = "TOV_GCFG_EVENT";

inline constexpr int32_t kMediaFile = 2;
inline constexpr int32_t kMediaSharedMemory = 3;
inline constexpr size_t kSlotSize = 260; // DefPrincipal/DefRealm/DefCacheName slots

struct RealmConfig {
    std::string name;
    std::vector<std::string> kdcs; // in order of preference; never empty unless configured so
    std::string adminServer;       // the first KDC when not configured
    std::string passwordProtocol;  // PasswordProtocol: "" or "V5CPWS01" (the CHANGEPW exchange), "kpasswd"
    CfgDefaults defaults;          // realm values, machine values where missing
    // ASEncTypes: the encryption types of the initial request (the realm's
    // DEFAULTS value, else the machine's); empty: the TGSEncTypes list.
    std::vector<uint8_t> asEncTypes;
    // AddresslessTickets (REG_DWORD in the realm's DEFAULTS, else the
    // machine's): 1 initial requests name no addresses, 0 the host's
    // addresses, -1 not configured (the host's addresses).
    int8_t addressless = -1;
    // AllowWeakCrypto (the realm's DEFAULTS value, else the machine's): the
    // weak type rc4-hmac may be used with this realm.
    bool allowWeakCrypto = false;
};

// The four values a context starts from. cacheMedia is 2 (file) or 3 (shared memory).
struct UserDefaults {
    std::string principal;
    std::string realm;
    std::string cacheName;
    uint8_t cacheMedia = kMediaFile;
};

struct LoadedConfig {
    UserDefaults current;  // what contexts use; the temporary default overwrites it
    UserDefaults registry; // as read from the registry (the source when the temporary default is reset)
    std::string tgsName;   // "krbtgt" by default
    std::string kadminName; // "kadmin" by default
    std::vector<std::string> principalList;
    std::vector<std::string> cacheList;
    uint8_t kdcTimeOut = 0; // seconds; 0 when not configured
    uint32_t udpPreferenceLimit = 0; // bytes; 0 when not configured
    bool allowWeakCrypto = false;    // machine DEFAULTS AllowWeakCrypto
    CfgDefaults defaults;   // machine defaults with built-in fallbacks
    std::vector<uint8_t> asEncTypes; // machine DEFAULTS ASEncTypes; empty when not configured
    int8_t addressless = -1;         // machine DEFAULTS AddresslessTickets; -1 when not configured
    std::vector<std::pair<std::string, std::string>> domainToRealm; // (domain, realm) in registry order
    std::vector<RealmConfig> realms; // in registry enumeration order
    std::string userDir;   // as configured (user, else machine), variables not expanded
    std::string standardCache; // StandardCache (user, else machine): a path, "default", or empty (off)
    std::string defaultCcacheName; // machine DefaultCcacheName: krb5.conf's default_ccache_name
};

// What a load asks of the parts above the configuration, set once at
// start-up (krb5/startup) before the first load: the temporary default block
// of the contexts (0, or a code when it cannot be made; released at unload)
// and the initial configuration of a user without saved defaults (1 when
// the user's principal, realm and cache are complete). A load before they
// are set refuses with 230 and says so.
struct LoadHooks {
    int32_t (*ensureTemporaryDefault)(const UserDefaults &registry);
    void (*releaseTemporaryDefault)();
    int32_t (*initialConfiguration)();
};
void setLoadHooks(const LoadHooks &hooks);

// Loading. load() returns 0 or 230 (the reason is kept for
// lastLoadError(); the attach hook also writes it to stderr). With
// keepTemporaryDefault a loaded configuration is replaced (a reload);
// without it a loaded configuration stays. The temporary default block keeps
// its content across reloads either way.
int32_t load(bool keepTemporaryDefault);
void unload();
int32_t reload(); // load(true)
bool isLoaded();
std::string lastLoadError();

// A copy of the whole loaded configuration; nullopt when none is loaded.
std::optional<LoadedConfig> snapshot();

// Realm lookup: exact, case-sensitive name; null or empty means the current
// DefRealm. nullopt when not found or not loaded.
std::optional<RealmConfig> findRealm(std::string_view name);
// The same as a CfgRealm in one kvMalloc allocation (next/previous/self
// point at itself); null when not found or on memory failure.
CfgRealm *copyRealm(const char *name);
// The KDC names of a realm (empty when the realm is not configured).
std::vector<std::string> kdcList(std::string_view realm);
std::vector<std::string> realmNames();

uint8_t kdcTimeOut();            // seconds, 0 when not configured or not loaded
uint32_t udpPreferenceLimit();   // bytes, 0 when not configured or not loaded
// Whether realm (a configured one, else the machine's defaults) allows the
// weak encryption type rc4-hmac; false when not loaded.
bool weakCryptoAllowed(std::string_view realm);
// An encryption-type list as it is used with realm: the weak type rc4-hmac
// (23) is left out unless the realm allows weak crypto, and then comes last
// when the list does not name it.
inline constexpr int32_t kRc4Hmac = 23;
std::vector<int32_t> typesInEffect(std::string_view realm, std::vector<int32_t> types);
CfgDefaults machineDefaults();   // built-in defaults when not loaded
std::string tgsName();           // "krbtgt" when not loaded
std::string kadminName();        // "kadmin" when not loaded
std::vector<std::pair<std::string, std::string>> domainToRealm();
std::string userDir();           // configured, not expanded; empty when none
std::string standardCache();     // the StandardCache setting; empty when off
std::string defaultCcacheName(); // krb5.conf's default_ccache_name as imported; empty when none

// The current defaults (the temporary default writes them) and the
// registry values they started from.
UserDefaults currentDefaults();
UserDefaults registryDefaults();
// Replaces the current defaults (names longer than 259 characters are cut);
// false when no configuration is loaded.
bool setCurrentDefaults(const UserDefaults &values);

// Cache type resolution: 2 and 3 stay, anything else is the current DefCacheMedia.
int32_t resolveCacheType(int32_t type);

// The built-in defaults (flags 0xFFFFFFFF).
CfgDefaults builtinDefaults();

} // namespace kavtec::krb5::config

namespace kavtec::krb5 {

// The configuration's part of the library's attach and detach: load (0, or
// 230 with the reason on stderr) and unload.
int32_t configLoadAtAttach();
void configUnload();

} // namespace kavtec::krb5
