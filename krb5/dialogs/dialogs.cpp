// The library's two dialogs: the password prompt, and the initial
// configuration shown once for a user who has no saved principal, realm or
// cache yet. How they look is the UI provider's business; what they decide
// and store is here.
#include <kavtec/kvkrb5.h>

#include "krb5/config/config.h"
#include "krb5/config/realm_record.h"
#include "krb5/core/export_guard.h"
#include "krb5/core/messages.h"
#include "krb5/core/process.h"
#include "krb5/os/ui.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char *kHelpFile = "KVKAPPS.HLP>ref";
constexpr int32_t kPasswordHelpTopic = 85;
constexpr int32_t kInitialConfigHelpTopic = 86;
constexpr const char *kRestartText =
    "You may need to restart your application to configure it to use Lumetra Kavtec.";
constexpr int32_t kCaptionId = K5_TEXT_CAPTION;

struct KvString {
    char *p = nullptr;
    ~KvString() { kvFree(p); }
};

struct UserData {
    CfgUserData *p = nullptr;
    ~UserData() { kvCfgFreeUserData(&p); }
};

std::string qualified(const std::string &name)
{
    KvString full;
    if (k5osQualifyFileName(name.c_str(), &full.p) != 0 || full.p == nullptr)
        return name;
    return full.p;
}

// principal@realm.cch, made safe for a file name (dots kept) and placed in
// the user directory.
std::string cacheNameFor(const std::string &principal, const std::string &realm)
{
    std::string name = principal + "@" + realm + ".cch";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    k5osMakeSafeFilename(buffer.data(), 1);
    return qualified(buffer.data());
}

char *replaceString(char *old, const std::string &text)
{
    kvFree(old);
    return kavtec::krb5::config::makeString(text, 260, /*cut=*/true);
}

// Stores principal, realm, cache name and media, and registers a file cache
// that the user's list does not know yet.
int32_t storeDefaults(CfgUserData &data, const std::string &principal, const std::string &realm,
                      const std::string &cacheName, int32_t media)
{
    data.DefPrincipal = replaceString((data.flags & KV_USER_DEFPRINCIPAL) ? data.DefPrincipal : nullptr, principal);
    data.DefRealm = replaceString((data.flags & KV_USER_DEFREALM) ? data.DefRealm : nullptr, realm);
    data.DefCacheName = replaceString((data.flags & KV_USER_DEFCACHENAME) ? data.DefCacheName : nullptr, cacheName);
    data.flags |= KV_USER_DEFPRINCIPAL | KV_USER_DEFREALM | KV_USER_DEFCACHENAME;
    if (!data.DefPrincipal || !data.DefRealm || !data.DefCacheName)
        return K5_E_NO_MEMORY;
    data.DefCacheMedia = media;
    data.flags |= KV_USER_DEFCACHEMEDIA;

    bool listed = false;
    if (data.flags & KV_USER_CACHELIST)
        for (int32_t i = 0; i < data.CacheListCount && !listed; ++i)
            listed = data.CacheList[i] && k5osCompareFileName(data.CacheList[i], cacheName.c_str()) == 1;

    // The lists are written back as read, in the same write; a file cache
    // the list does not know yet joins it under its full name.
    CfgUserData values = data;
    std::string added;
    std::vector<char *> caches;
    if (media == kavtec::krb5::config::kMediaFile && !listed) {
        added = qualified(cacheName);
        if (data.flags & KV_USER_CACHELIST)
            for (int32_t i = 0; i < data.CacheListCount; ++i)
                caches.push_back(data.CacheList[i]);
        caches.push_back(added.data());
        caches.push_back(nullptr);
        values.flags |= KV_USER_CACHELIST;
        values.CacheListCount = int32_t(caches.size() - 1);
        values.CacheList = caches.data();
    } else {
        values.flags &= ~uint32_t(KV_USER_CACHELIST);
    }
    return kvCfgSetUserData(&values);
}

} // namespace

extern "C" {

KVKRB5_API int32_t k5osReadPassword(uint32_t owner, struct Ctx *ctx, int32_t *size, char *buffer) noexcept
{
    if (buffer == nullptr || size == nullptr || *size < 1)
        return K5_E_INVALID_ARGUMENT;
    const int32_t capacity = *size;
    bool prompted = false;
    const int32_t rc = kavtec::krb5::guardedExport([&]() -> int32_t {
        KvString fullName;
        if (const int32_t status = k5CtxGetPrincName(ctx, &fullName.p, nullptr); status != 0)
            return status;
        *size = 0;
        buffer[0] = '\0';
        int32_t length = 0;
        prompted = true;
        const int32_t result = kavtec::krb5::ui::readPassword(owner, fullName.p ? fullName.p : "(Unknown)", buffer,
                                                              capacity, &length, kHelpFile, kPasswordHelpTopic);
        // A prompt that was cancelled or failed may have left typed characters
        // in the buffer: the caller gets no password, so nothing of one stays.
        if (result != 0 || length < 0 || length >= capacity) {
            explicit_bzero(buffer, size_t(capacity));
            return result == K5_E_CANCELED ? K5_E_CANCELED : K5_E_PASSWORD_READ;
        }
        // Only the password and its terminator: nothing past them.
        explicit_bzero(buffer + length, size_t(capacity - length));
        if (length == 0)
            return K5_E_PASSWORD_REQUIRED;
        *size = length;
        return 0;
    });
    // A prompt that threw may have left typed characters behind as well.
    if (prompted && (rc == K5_E_NO_MEMORY || rc == K5_E_GENERAL_FAILURE)) {
        explicit_bzero(buffer, size_t(capacity));
        *size = 0;
    }
    return rc;
}

KVKRB5_API int32_t k5osGetUserDefaults(void) noexcept
{
    namespace config = kavtec::krb5::config;
    try {
        UserData data;
        if (kvCfgGetUserData(KV_USER_DEFCACHENAME | KV_USER_DEFCACHEMEDIA | KV_USER_DEFPRINCIPAL |
                                 KV_USER_DEFREALM | KV_USER_CACHELIST | KV_USER_PRINCIPALLIST,
                             &data.p) != 0 ||
            data.p == nullptr)
            return 0;
        CfgUserData &d = *data.p;
        const std::string user = kavtec::krb5::loginName();

        const bool haveCacheName = (d.flags & KV_USER_DEFCACHENAME) != 0;
        const int32_t media = (d.flags & KV_USER_DEFCACHEMEDIA) ? d.DefCacheMedia
                                                                : int32_t(config::registryDefaults().cacheMedia);
        const bool havePrincipal = (d.flags & KV_USER_DEFPRINCIPAL) != 0;
        const bool haveRealm = (d.flags & KV_USER_DEFREALM) != 0;

        if (havePrincipal && haveRealm) {
            // Nothing to ask. A cache name the user already has is kept.
            const std::string cacheName =
                haveCacheName ? std::string(d.DefCacheName) : cacheNameFor(d.DefPrincipal, d.DefRealm);
            return storeDefaults(d, d.DefPrincipal, d.DefRealm, cacheName, media) == 0 ? 1 : 0;
        }

        const std::string proposedPrincipal = havePrincipal ? std::string(d.DefPrincipal) : user;
        const std::string proposedRealm = haveRealm ? std::string(d.DefRealm) : config::registryDefaults().realm;
        const std::vector<std::string> realms = config::realmNames();
        std::vector<const char *> realmPointers;
        for (const auto &r : realms)
            realmPointers.push_back(r.c_str());

        K5UiInitialConfig dialog;
        std::memset(&dialog, 0, sizeof dialog);
        dialog.proposedPrincipal = proposedPrincipal.empty() ? nullptr : proposedPrincipal.c_str();
        dialog.proposedRealm = proposedRealm.empty() ? nullptr : proposedRealm.c_str();
        dialog.realmCount = int32_t(realmPointers.size());
        dialog.realms = realmPointers.data();
        dialog.helpFile = kHelpFile;
        dialog.helpTopic = kInitialConfigHelpTopic;

        if (kavtec::krb5::ui::initialConfig(dialog) != 0) {
            const std::string caption = kavtec::krb5::messageFor(kCaptionId);
            kavtec::krb5::ui::messageBox(0, kRestartText, caption.c_str(), K5UI_MB_OK);
            return 0;
        }
        dialog.principal[sizeof dialog.principal - 1] = '\0';
        dialog.realm[sizeof dialog.realm - 1] = '\0';
        if (dialog.principal[0] == '\0' || dialog.realm[0] == '\0')
            return 0;
        return storeDefaults(d, dialog.principal, dialog.realm, cacheNameFor(dialog.principal, dialog.realm),
                             media) == 0
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
