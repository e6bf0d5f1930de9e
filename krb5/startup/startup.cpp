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

namespace {

constexpr LifecycleSteps kSteps{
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

// A step left out of the table would be a null call at start-up.
constexpr bool everyStepNamed(const LifecycleSteps &s)
{
    return s.loadCrypto && s.releaseCrypto && s.netStartup && s.netCleanup && s.configLoad && s.configUnload &&
           s.notifyAttach && s.notifyDetach && s.shmCachesDetach && s.createPresence && s.closePresence &&
           s.showMessage;
}
static_assert(everyStepNamed(kSteps));
static_assert(sizeof(LifecycleSteps) == 12 * sizeof(void *), "a new step needs its entry above");

} // namespace

const LifecycleSteps &defaultLifecycleSteps() { return kSteps; }

} // namespace kavtec::krb5
