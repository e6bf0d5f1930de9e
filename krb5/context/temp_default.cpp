#include "krb5/context/temp_default.h"

#include "krb5/ccache/shared_block.h"
#include "krb5/ccache/status.h"
#include "platform/ipc/ipc.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace kavtec::krb5 {

namespace {

struct TempDefaultState {
    std::mutex mu;
    std::unique_ptr<ipc::NamedLock> lock;
    SharedBlock block;
    // Set while the block is left unmade: what a block made now would
    // hold, and that it is to be made (or joined) once needed.
    bool deferred = false;
    config::UserDefaults registry;
    TmpDefault *data() { return static_cast<TmpDefault *>(block.data()); }
};

TempDefaultState &state() {
    static TempDefaultState *s = new TempDefaultState;
    return *s;
}

void putText(char (&slot)[260], const std::string &text) {
    std::memset(slot, 0, sizeof(slot));
    std::memcpy(slot, text.data(), std::min(text.size(), sizeof(slot) - 1));
}

std::string getText(const char (&slot)[260]) { return std::string(slot, strnlen(slot, sizeof(slot) - 1)); }

void fill(TmpDefault &block, const config::UserDefaults &values) {
    block.marker = 3;
    putText(block.principal, values.principal);
    putText(block.realm, values.realm);
    putText(block.cacheName, values.cacheName);
    block.cacheType = values.cacheMedia;
}

// Maps the block, making it from registry when no process has it. With s.mu held.
int32_t openBlock(TempDefaultState &s, const config::UserDefaults &registry) {
    if (s.lock && s.block.isOpen()) return 0;
    auto lock = std::make_unique<ipc::NamedLock>(kTempDefaultLockName);
    if (!lock->valid()) return kNoMemoryCaches;
    ipc::LockGuard held(*lock);
    if (!held.held()) return kNoMemoryCaches;
    bool created = false;
    if (!s.block.open(kTempDefaultBlockName, sizeof(TmpDefault), &created)) return kNoMemoryCaches;
    if (created) fill(*s.data(), registry);
    s.lock = std::move(lock);
    s.deferred = false;
    return 0;
}

// No process holds the block and no object of its name is left: a block
// made now would only repeat the registry's defaults, which the loaded
// configuration already has. Any other state (a block held elsewhere, a
// stale or foreign object) takes the full open, which joins, renews or
// refuses it.
bool nobodyHasBlock() {
    if (SharedBlock::held(kTempDefaultBlockName)) return false;
    const int fd = ::shm_open(ipc::SharedMemory::objectName(kTempDefaultBlockName).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ENOENT;
}

// Maps the block when it is needed and not open yet: made when make, else
// only when some process has it. With s.mu held.
bool reachBlock(TempDefaultState &s, bool make) {
    if (s.lock && s.block.isOpen()) return true;
    if (!s.deferred) return false;
    if (!make && nobodyHasBlock()) return false;
    return openBlock(s, s.registry) == 0;
}

} // namespace

int32_t tempDefaultEnsure() { return tempDefaultEnsure(config::registryDefaults()); }

// A process that only reads the defaults and finds no block leaves it
// unmade; it is made by the first write, and joined as soon as another
// process has made it.
int32_t tempDefaultEnsure(const config::UserDefaults &registry) {
    TempDefaultState &s = state();
    std::lock_guard guard(s.mu);
    if (s.lock && s.block.isOpen()) return 0;
    if (nobodyHasBlock()) {
        s.registry = registry;
        s.deferred = true;
        return 0;
    }
    return openBlock(s, registry);
}

void tempDefaultRelease() {
    TempDefaultState &s = state();
    std::lock_guard guard(s.mu);
    s.deferred = false;
    if (!s.lock) return;
    {
        ipc::LockGuard held(*s.lock);
        s.block.close();
    }
    s.lock.reset();
}

bool tempDefaultRead(config::UserDefaults &out) {
    TempDefaultState &s = state();
    std::lock_guard guard(s.mu);
    if (!reachBlock(s, false)) return false;
    ipc::LockGuard held(*s.lock);
    if (!held.held()) return false;
    const TmpDefault &block = *s.data();
    out.principal = getText(block.principal);
    out.realm = getText(block.realm);
    out.cacheName = getText(block.cacheName);
    out.cacheMedia = block.cacheType;
    return true;
}

bool tempDefaultWrite(const config::UserDefaults &values) {
    TempDefaultState &s = state();
    std::lock_guard guard(s.mu);
    if (!reachBlock(s, true)) return false;
    ipc::LockGuard held(*s.lock);
    if (!held.held()) return false;
    fill(*s.data(), values);
    return true;
}

void tempDefaultAdopt() {
    config::UserDefaults values;
    if (tempDefaultRead(values)) config::setCurrentDefaults(values);
}

} // namespace kavtec::krb5
