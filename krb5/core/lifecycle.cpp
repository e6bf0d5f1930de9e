// The attach and detach sequences of the library. A refused attach cannot
// unload the library on Linux, so it leaves the library inert instead:
// attachStatus() then holds the refusal's code for every export that needs
// start-up.
#include "krb5/core/lifecycle.h"

#include <kavtec/kvkrb5_status.h>

#include <atomic>

namespace kavtec::krb5 {

namespace {

// Codes of a refused attach.
constexpr int32_t cannotInitializeSockets = K5_E_SOCKETS_INIT; // the socket layer reported failure 14
constexpr int32_t cannotLoadSockets = K5_E_SOCKETS_LOAD;
constexpr int32_t notConfigured = K5_E_NOT_CONFIGURED;

// What the attach took and the detach must give back. Plain data on
// purpose: detach may run after the C++ static destructors at exit.
struct Held {
    bool ran = false;
    bool crypto = false;
    bool net = false;
    bool config = false;
    bool notify = false;
    bool presence = false;
};
Held held;
std::atomic<int32_t> status{0};

void releaseHeld(const LifecycleSteps &steps, bool live) {
    if (held.net) steps.netCleanup();
    if (held.config) steps.configUnload();
    if (live) steps.shmCachesDetach();
    if (held.notify) steps.notifyDetach();
    if (held.presence) steps.closePresence();
    if (held.crypto) steps.releaseCrypto();
    held = Held{.ran = held.ran};
}

int32_t refuse(const LifecycleSteps &steps, int32_t code) {
    releaseHeld(steps, false);
    steps.showMessage(code);
    status.store(code);
    return code;
}

} // namespace

int32_t attachStatus() { return status.load(std::memory_order_relaxed); }

int32_t processAttach(const LifecycleSteps &steps) {
    if (held.ran) return status.load();
    held.ran = true;

    // The crypto library is bound at load time as well; the extra reference
    // only pins it until detach, so failing to take it refuses nothing.
    held.crypto = steps.loadCrypto() == 0;

    if (const int32_t rc = steps.netStartup(); rc != 0)
        return refuse(steps, rc == 14 ? cannotInitializeSockets : cannotLoadSockets);
    held.net = true;

    if (steps.configLoad() != 0) return refuse(steps, notConfigured);
    held.config = true;

    if (const int32_t rc = steps.notifyAttach(); rc != 0) return refuse(steps, rc);
    held.notify = true;

    // The presence semaphore only tells others that the library is loaded
    // somewhere; nothing waits on it, so its absence refuses nothing.
    held.presence = steps.createPresence() == 0;
    status.store(0);
    return 0;
}

void processDetach(const LifecycleSteps &steps) {
    if (!held.ran) return;
    releaseHeld(steps, status.load() == 0);
    held = Held{};
    status.store(0);
}

} // namespace kavtec::krb5
