// The exported functions over the user's configuration
// (HKEY_CURRENT_USER\SOFTWARE\Lumetra\KAVTEC\KRB5), which every user may
// write.
#include "krb5/config/config.h"

#include "krb5/config/config_lock.h"
#include "krb5/config/realm_record.h"
#include "krb5/config/registry_values.h"
#include "krb5/config/store_access.h"

#include <kavtec/kvkrb5_status.h>

#include <cstring>
#include <new>

using namespace kavtec::krb5::config;
namespace reg = kavtec::reg;

namespace {

// The size of the string fields handed out; callers may fill them up to it.
constexpr size_t kFieldSize = 260;

std::vector<std::string> listOf(int32_t count, char *const *list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; list != nullptr && i < count; ++i)
        out.emplace_back(list[i] ? list[i] : "");
    return out;
}

// Reads the selected values into data; false on memory failure.
bool fill(reg::Store &u, uint32_t mask, CfgUserData &data)
{
    auto text = [&](uint32_t bit, const char *name, char *&field) {
        if (!(mask & bit))
            return true;
        auto v = readString(u, kKrb5Key, name, 2);
        if (!v)
            return true;
        field = makeString(*v, kFieldSize, /*cut=*/true);
        if (!field)
            return false;
        data.flags |= bit;
        return true;
    };
    auto list = [&](uint32_t bit, const char *name, int32_t &count, char **&field) {
        if (!(mask & bit))
            return true;
        reg::Value raw;
        if (u.getValue(kKrb5Key, name, raw) != reg::Status::Ok || raw.type != reg::REG_MULTI_SZ ||
            raw.data.size() < 2)
            return true;
        const auto entries = parseMultiString(raw.data);
        field = makeStringList(entries);
        if (!field)
            return false;
        count = int32_t(entries.size());
        data.flags |= bit;
        return true;
    };
    if (!text(KV_USER_DEFCACHENAME, "DefCacheName", data.DefCacheName) ||
        !text(KV_USER_DEFPRINCIPAL, "DefPrincipal", data.DefPrincipal) ||
        !text(KV_USER_DEFREALM, "DefRealm", data.DefRealm) ||
        !text(KV_USER_USERDIR, "UserDir", data.UserDir) ||
        !list(KV_USER_CACHELIST, "CacheList", data.CacheListCount, data.CacheList) ||
        !list(KV_USER_PRINCIPALLIST, "PrincipalList", data.PrincipalListCount, data.PrincipalList))
        return false;
    if (mask & KV_USER_DEFCACHEMEDIA) {
        if (auto media = readByte(u, kKrb5Key, "DefCacheMedia")) {
            data.DefCacheMedia = *media;
            data.flags |= KV_USER_DEFCACHEMEDIA;
        }
    }
    if (mask & KV_USER_TKTLIFETIME) {
        if (auto life = readDword(u, kKrb5Key, "TKTLifeTime")) {
            data.TKTLifeTime = int32_t(*life);
            data.flags |= KV_USER_TKTLIFETIME;
        }
    }
    return true;
}

void writeUserValues(reg::Store &s, const CfgUserData &data)
{
    const std::string_view key = kKrb5Key;
    auto text = [&](uint32_t bit, const char *name, const char *value) {
        if (!(data.flags & bit))
            return;
        // An empty string is stored with no data at all.
        if (value == nullptr || value[0] == '\0')
            s.setValue(key, name, reg::REG_SZ, {});
        else
            writeString(s, key, name, value);
    };
    text(KV_USER_DEFCACHENAME, "DefCacheName", data.DefCacheName);
    text(KV_USER_DEFPRINCIPAL, "DefPrincipal", data.DefPrincipal);
    text(KV_USER_DEFREALM, "DefRealm", data.DefRealm);
    if (data.flags & KV_USER_USERDIR) {
        if (data.UserDir == nullptr || data.UserDir[0] == '\0')
            s.deleteValue(key, "UserDir");
        else
            writeString(s, key, "UserDir", data.UserDir);
    }
    if (data.flags & KV_USER_CACHELIST) {
        const auto names = listOf(data.CacheListCount, data.CacheList);
        s.setValue(key, "CacheList", reg::REG_MULTI_SZ, multiStringData(names, /*skipEmpty=*/true));
    }
    if (data.flags & KV_USER_PRINCIPALLIST) {
        const auto names = listOf(data.PrincipalListCount, data.PrincipalList);
        s.setValue(key, "PrincipalList", reg::REG_MULTI_SZ, multiStringData(names, /*skipEmpty=*/false));
    }
    if (data.flags & KV_USER_DEFCACHEMEDIA) {
        const uint8_t media = uint8_t(data.DefCacheMedia & 0xFF);
        writeBinary(s, key, "DefCacheMedia", std::span<const uint8_t>(&media, 1));
    }
    if (data.flags & KV_USER_TKTLIFETIME) {
        if (data.TKTLifeTime == 0)
            s.deleteValue(key, "TKTLifeTime");
        else
            writeDword(s, key, "TKTLifeTime", uint32_t(data.TKTLifeTime));
    }
}

} // namespace

extern "C" {

KVKRB5_API int32_t kvCfgGetUserData(uint32_t mask, CfgUserData **out) noexcept
{
    if (out == nullptr || mask == 0)
        return 1;
    return kavtec::krb5::guardedExport([&] {
        auto user = openScope(reg::Scope::User);
        if (!user)
            return 1;
        auto *data = static_cast<CfgUserData *>(kvMalloc(sizeof(CfgUserData)));
        if (data == nullptr)
            return K5_E_NO_MEMORY;
        std::memset(data, 0, sizeof *data);
        bool ok;
        {
            ConfigLock lock;
            if (!lock.held() || !user->keyExists(kKrb5Key)) {
                kvFree(data);
                return 1;
            }
            try {
                ok = fill(*user, mask, *data);
            } catch (...) {
                ok = false; // the record and what it holds are released below
            }
        }
        if (!ok) {
            kvCfgFreeUserData(&data);
            return K5_E_NO_MEMORY;
        }
        *out = data;
        return 0;
    });
}

KVKRB5_API int32_t kvCfgSetUserData(const CfgUserData *data) noexcept
{
    if (data == nullptr || data->flags == 0)
        return 1;
    CfgUserData values;
    std::memcpy(&values, data, sizeof values);
    return kavtec::krb5::guardedExport([&] {
        auto user = openScope(reg::Scope::User);
        if (!user || !user->writable())
            return 1;
        {
            ConfigLock lock;
            if (!lock.held())
                return 1;
            const reg::Status s = user->transaction([&](reg::Store &store) {
                if (store.createKey(kKrb5Key) != reg::Status::Ok)
                    return reg::Status::Error;
                writeUserValues(store, values);
                return reg::Status::Ok;
            });
            if (s != reg::Status::Ok && !user->keyExists(kKrb5Key))
                return 1;
        }
        reload();
        return 0;
    });
}

KVKRB5_API int32_t kvCfgFreeUserData(CfgUserData **data) noexcept
{
    if (data == nullptr || *data == nullptr)
        return 0;
    CfgUserData *d = *data;
    const uint32_t f = d->flags;
    if (f & KV_USER_DEFCACHENAME)
        kvFree(d->DefCacheName);
    if (f & KV_USER_DEFPRINCIPAL)
        kvFree(d->DefPrincipal);
    if (f & KV_USER_DEFREALM)
        kvFree(d->DefRealm);
    if (f & KV_USER_USERDIR)
        kvFree(d->UserDir);
    if (f & KV_USER_CACHELIST)
        freeStringList(d->CacheList);
    if (f & KV_USER_PRINCIPALLIST)
        freeStringList(d->PrincipalList);
    kvFree(d);
    *data = nullptr;
    return 0;
}

} // extern "C"
