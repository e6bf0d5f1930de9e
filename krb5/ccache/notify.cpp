// Cache change notification: one registration for the whole desktop, kept in
// a small named block under its own lock. A store, initialize, destroy or
// remove on the registered cache posts the registered message to the
// registered endpoint (posting, so the caller never waits for the receiver).
#include "krb5/ccache/ccache.h"
#include "krb5/ccache/memory_layout.h"
#include "krb5/ccache/shared_block.h"
#include "krb5/ccache/standard_cache.h"
#include "krb5/core/export_guard.h"
#include "platform/ipc/ipc.h"

#include <cstdio>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>

namespace kavtec::krb5::ccache {

namespace {

struct AlertState {
    std::mutex mu;
    bool attached = false;
    bool refusalSaid = false;
    std::unique_ptr<ipc::NamedLock> lock;
    SharedBlock block;
    CCacheAlert *alert() { return static_cast<CCacheAlert *>(block.data()); }
};

AlertState &alertState() {
    static AlertState *s = new AlertState;
    return *s;
}

// The block is mapped only once a process needs it: the first registration
// makes it, and a process that changes a cache maps it when some process
// holds it. While no process holds the block nothing is registered, so a
// program that never registers and finds no block (a ticket list, say)
// makes no lock file, no presence and no shared memory for it. With s.mu
// held; false when the block is not open afterwards.
bool reachBlock(AlertState &s, bool create) {
    if (s.block.isOpen()) return true;
    if (!create && !SharedBlock::held(kAlertBlockName)) return false;
    if (!s.lock) {
        auto lock = std::make_unique<ipc::NamedLock>(kAlertLockName);
        // Without the lock or the block no notification is ever posted; the
        // library works on.
        if (!lock->valid()) return false;
        s.lock = std::move(lock);
    }
    ipc::LockGuard held(*s.lock);
    if (!held.held()) return false;
    // A block made now is zero-filled: no registration.
    if (s.block.open(kAlertBlockName, sizeof(CCacheAlert))) return true;
    const std::string why = ipc::SharedMemory::refusal();
    if (!why.empty() && !s.refusalSaid) {
        s.refusalSaid = true;
        std::fprintf(stderr, "kvkrb5: cache change notices are off: %s\n", why.c_str());
    }
    return false;
}

} // namespace

void notifyChange(const CCache *cache) {
    if (cache == nullptr || cache->name == nullptr) return;
    keepStandardCacheInStep(const_cast<CCache *>(cache));
    AlertState &s = alertState();
    CCacheAlert registered{};
    {
        std::lock_guard guard(s.mu);
        if (!s.attached || !reachBlock(s, false)) return;
        // Nothing registered: no need to take the desktop-wide lock (a
        // registration that lands meanwhile is as if it came just after).
        uint32_t window = 0;
        std::memcpy(&window, reinterpret_cast<const uint8_t *>(s.alert()) + offsetof(CCacheAlert, window), 4);
        if (window == 0) return;
        ipc::LockGuard held(*s.lock);
        if (!held.held()) return;
        std::memcpy(&registered, s.alert(), sizeof(registered));
    }
    registered.name[sizeof(registered.name) - 1] = '\0';
    if (registered.window == 0 || registered.type != cache->type) return;
    if (strcasecmp(registered.name, cache->name) != 0) return;
    ipc::postWindowMessage(registered.window, {registered.message, registered.wParam,
                                               static_cast<uint32_t>(registered.lParam)});
}

} // namespace kavtec::krb5::ccache

namespace kavtec::krb5 {



int32_t notifyAttach() {
    auto &s = ccache::alertState();
    std::lock_guard guard(s.mu);
    s.attached = true;
    return 0;
}

void notifyDetach() {
    auto &s = ccache::alertState();
    std::lock_guard guard(s.mu);
    if (s.lock && s.block.isOpen()) {
        ipc::LockGuard held(*s.lock);
        s.block.close();
    }
    s.lock.reset();
    s.attached = false;
}

} // namespace kavtec::krb5

using namespace kavtec::krb5;
namespace ipc = kavtec::ipc;

extern "C" KVKRB5_API int32_t k5ccRegisterNotify(int32_t enable, uint32_t window, uint32_t message,
                                                 uint32_t wparam, int32_t lparam, const char *cache_name,
                                                 int32_t cache_type) noexcept {
    return kavtec::krb5::guardedValue<int32_t>(0, [&]() -> int32_t {
        auto &s = ccache::alertState();
        std::lock_guard guard(s.mu);
        if (!s.attached) return 0;
        ccache::reachBlock(s, true);
        if (!s.lock) return 0;
        ipc::LockGuard held(*s.lock);
        if (!held.held()) return 0;
        if (s.block.isOpen()) {
            ccache::CCacheAlert *a = s.alert();
            std::memset(a, 0, sizeof(*a));
            if (enable != 0) {
                if (cache_name != nullptr) std::memcpy(a->name, cache_name, strnlen(cache_name, sizeof(a->name) - 1));
                a->type = cache_type;
                a->window = window;
                a->message = message;
                a->wParam = wparam;
                a->lParam = lparam;
            }
        }
        return 1; // the lock was held and is released
    });
}
