/*
 * Reads and writes one registry string that can be stored both per user and per machine. Reading
 * opens both stores, then takes the configuration lock and returns the two values side by side,
 * leaving the choice between them to the caller. Writing runs as one transaction under the same
 * lock.
 */
#include "krb5/config/standard_cache_setting.h"

#include "krb5/config/config.h"
#include "krb5/config/config_lock.h"
#include "krb5/config/registry_values.h"
#include "krb5/config/store_access.h"

namespace kavtec::krb5::config {

namespace {
constexpr std::string_view kName = "StandardCache";
}

StandardCacheValues readStandardCacheValues()
{
    StandardCacheValues out;
    auto user = openScope(reg::Scope::User);
    auto machine = openScope(reg::Scope::Machine);
    ConfigLock lock;
    // Without the lock both values stay missing, so the caller sees the same result as when
    // nothing is stored.
    if (!lock.held())
        return out;
    if (user)
        out.user = readString(*user, kKrb5Key, kName, 0);
    if (machine)
        out.machine = readString(*machine, kKrb5Key, kName, 0);
    return out;
}

bool storeUserStandardCache(const std::string &value)
{
    auto user = openScope(reg::Scope::User);
    if (!user || !user->writable())
        return false;
    {
        ConfigLock lock;
        if (!lock.held())
            return false;
        const reg::Status s = user->transaction([&](reg::Store &store) {
            if (store.createKey(kKrb5Key) != reg::Status::Ok)
                return reg::Status::Error;
            // An empty value is stored with no data at all, as the user
            // data's empty strings are.
            return value.empty() ? store.setValue(kKrb5Key, kName, reg::REG_SZ, {})
                                 : writeString(store, kKrb5Key, kName, value);
        });
        if (s != reg::Status::Ok)
            return false;
    }
    // Reached only after a successful write, once the inner block has released the lock.
    reload();
    return true;
}

} // namespace kavtec::krb5::config
