// Ready-made pieces for the credentials manager and other programs: a
// library error in a message box, the lists of the loaded configuration,
// and registering a file cache.
#include <kavtec/kvkrb5.h>

#include "krb5/admin/helpers.h"
#include "krb5/ccache/refusal.h"
#include "krb5/ccache/status.h"
#include "krb5/config/config.h"
#include "krb5/config/realm_record.h"
#include "krb5/core/export_guard.h"
#include "krb5/core/messages.h"
#include "krb5/os/ui.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCanceled = K5_E_CANCELED;
constexpr int32_t kCaptionId = K5_TEXT_CAPTION;
constexpr int32_t kNotConfigured = K5_E_NOT_CONFIGURED;

using List = std::vector<std::string>;

// The count, then (when asked for) a copy of the list.
int32_t handOut(const std::optional<List> &strings, int32_t *count, char ***list)
{
    if (list != nullptr)
        *list = nullptr;
    if (!strings)
        return kNotConfigured;
    if (count != nullptr)
        *count = int32_t(strings->size());
    if (list == nullptr)
        return 0;
    *list = kavtec::krb5::config::makeStringList(*strings);
    return *list ? 0 : K5_E_NO_MEMORY;
}

template <class F> int32_t fromConfig(F pick, int32_t *count, char ***list)
{
    const int32_t rc = kavtec::krb5::guardedExport([&] {
        auto cfg = kavtec::krb5::config::snapshot();
        return handOut(cfg ? std::optional<List>(pick(*cfg)) : std::nullopt, count, list);
    });
    if (rc == K5_E_NO_MEMORY || rc == K5_E_GENERAL_FAILURE) {
        if (list != nullptr)
            *list = nullptr;
    }
    return rc;
}

} // namespace

extern "C" {

KVKRB5_API int32_t k5amErrorMessage(uint32_t owner, int32_t code) noexcept
{
    if (code == 0 || code == kCanceled)
        return code;
    try {
        std::string text = kavtec::krb5::messageFor(code);
        // A refused cache also says which path and why; the detail belongs to
        // the cache codes only, so an older refusal never dresses up another
        // error.
        namespace k = kavtec::krb5;
        if (code == k::kCantOpenCache || code == k::kCacheAccessError || code == k::kNoMemoryCaches)
            if (const std::string why = kavtec::krb5::ccache::lastRefusal(); !why.empty())
                text += "\n\n" + why;
        const std::string caption = kavtec::krb5::messageFor(kCaptionId);
        kavtec::krb5::ui::messageBox(owner, text.c_str(), caption.c_str(), K5UI_MB_OK | K5UI_MB_ICONWARNING);
    } catch (...) {
        // The box is not shown; the caller still gets its code back.
    }
    return code;
}

KVKRB5_API int32_t k5amGetPrincList(int32_t *count, char ***list) noexcept
{
    return fromConfig([](const kavtec::krb5::config::LoadedConfig &c) { return c.principalList; }, count, list);
}

KVKRB5_API int32_t k5amGetRealmsList(int32_t *count, char ***list) noexcept
{
    return fromConfig(
        [](const kavtec::krb5::config::LoadedConfig &c) {
            List names;
            for (const auto &r : c.realms)
                names.push_back(r.name);
            return names;
        },
        count, list);
}

KVKRB5_API int32_t k5amGetFileCacheList(int32_t *count, char ***list) noexcept
{
    return fromConfig([](const kavtec::krb5::config::LoadedConfig &c) { return c.cacheList; }, count, list);
}

KVKRB5_API int32_t k5amFreePrincList(char **list) noexcept
{
    kavtec::krb5::config::freeStringList(list);
    return 0;
}

KVKRB5_API int32_t k5amFreeRealmsList(char **list) noexcept
{
    kavtec::krb5::config::freeStringList(list);
    return 0;
}

KVKRB5_API int32_t k5amFreeFileCacheList(char **list) noexcept
{
    kavtec::krb5::config::freeStringList(list);
    return 0;
}

KVKRB5_API int32_t k5amAddFileCache(const char *name) noexcept
{
    try {
        char *full = nullptr;
        if (const int32_t status = k5osQualifyFileName(name, &full); status != 0)
            return status;
        const std::string qualified = full;
        kvFree(full);

        auto cfg = kavtec::krb5::config::snapshot();
        if (!cfg)
            return kNotConfigured;
        List caches = cfg->cacheList;
        caches.push_back(qualified);
        std::vector<char *> pointers;
        for (auto &c : caches)
            pointers.push_back(c.data());

        CfgUserData data = {};
        data.flags = KV_USER_CACHELIST;
        data.CacheListCount = int32_t(pointers.size());
        data.CacheList = pointers.data();
        return kvCfgSetUserData(&data);
    } catch (const std::bad_alloc &) {
        return K5_E_NO_MEMORY;
    }
}

} // extern "C"

namespace kavtec::krb5 {

void attachMessage(int32_t code) { k5amErrorMessage(0, code); }

} // namespace kavtec::krb5
