// The exported calls over the user's StandardCache setting: which file the
// other Kerberos programs of the desktop are kept in step in, as the
// manager's options show and change it.
#include "krb5/ccache/standard_cache.h"

#include "krb5/config/standard_cache_setting.h"
#include "krb5/core/alloc.h"
#include "krb5/core/export_guard.h"

#include <kavtec/kvkrb5.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace kavtec::krb5;

namespace {

// The value to store for setting, or the code with why it is refused.
int32_t checkSetting(const std::string &setting, std::string &stored, std::string &why)
{
    if (setting.empty() || setting == "default") {
        stored = setting;
        return K5_OK;
    }
    bool otherKind = false;
    const std::string file = ccache::standardCacheFile(setting, &why, &otherKind);
    if (file.empty())
        return otherKind ? K5_E_UNSUPPORTED_TYPE : K5_E_INVALID_ARGUMENT;
    const std::string folder = file.substr(0, std::max<size_t>(1, file.rfind('/')));
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "the folder " + folder + " of the standard cache FILE:" + file + " does not exist";
        return K5_E_FILE_CREATE;
    }
    if (::lstat(file.c_str(), &st) == 0) {
        if (st.st_uid != ::geteuid()) {
            why = ccache::foreignStandardCache(file, st.st_uid);
            return K5_E_CC_ACCESS;
        }
        if (!S_ISREG(st.st_mode)) {
            why = "the standard cache FILE:" + file + " is not a plain file";
            return K5_E_CC_ACCESS;
        }
    }
    stored = file; // the setting holds the path itself
    return K5_OK;
}

} // namespace

extern "C" {

KVKRB5_API int32_t k5ccGetStandardCache(char **value, int32_t *fromUser) noexcept
{
    if (!value)
        return K5_E_INVALID_ARGUMENT;
    *value = nullptr;
    if (fromUser)
        *fromUser = 0;
    return guardedExport([&]() -> int32_t {
        const config::StandardCacheValues values = config::readStandardCacheValues();
        const std::string setting = values.user.value_or(values.machine.value_or(""));
        *value = copyString(setting);
        if (!*value)
            return K5_E_NO_MEMORY;
        if (fromUser)
            *fromUser = values.user ? 1 : 0;
        return K5_OK;
    });
}

KVKRB5_API int32_t k5ccSetStandardCache(const char *value, char **why) noexcept
{
    if (why)
        *why = nullptr;
    return guardedExport([&]() -> int32_t {
        std::string stored, reason;
        int32_t rc = checkSetting(value ? value : "", stored, reason);
        if (rc == K5_OK && !config::storeUserStandardCache(stored)) {
            reason = "the user's configuration store cannot be written";
            rc = K5_E_GENERAL_FAILURE;
        }
        if (rc != K5_OK && why)
            *why = copyString(reason);
        return rc;
    });
}

} // extern "C"
