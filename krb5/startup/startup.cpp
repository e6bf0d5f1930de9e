#include "krb5/startup/startup.h"

#include "krb5/admin/helpers.h"
#include "krb5/ccache/ccache.h"
#include "krb5/config/config.h"
#include "krb5/context/temp_default.h"
#include "krb5/net/net.h"

#include <kavtec/kvkrb5.h>

namespace kavtec::krb5 {

namespace {

int32_t ensureTemporaryDefault(const config::UserDefaults &registry) { return tempDefaultEnsure(registry); }

int32_t attachConfiguration()
{
    connectParts();
    return configLoadAtAttach();
}

} // namespace

void connectParts()
{
    config::setLoadHooks({
        .ensureTemporaryDefault = ensureTemporaryDefault,
        .releaseTemporaryDefault = tempDefaultRelease,
        .initialConfiguration = k5osGetUserDefaults,
    });
}

const LifecycleSteps &defaultLifecycleSteps()
{
    static constexpr LifecycleSteps steps{
        .loadCrypto = loadCryptoLibrary,
        .releaseCrypto = releaseCryptoLibrary,
        .netStartup = netStartup,
        .netCleanup = netCleanup,
        .configLoad = attachConfiguration,
        .configUnload = configUnload,
        .notifyAttach = notifyAttach,
        .notifyDetach = notifyDetach,
        .shmCachesDetach = shmCachesDetach,
        .createPresence = createPresence,
        .closePresence = closePresence,
        .showMessage = attachMessage,
    };
    return steps;
}

} // namespace kavtec::krb5
