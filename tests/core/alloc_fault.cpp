#include "alloc_fault.h"

#include <kavtec/kvcrypto.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

using MallocFn = void *(*)(uint32_t);
using FreeFn = void (*)(void *);

MallocFn realMalloc() {
    static auto fn = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "kvMalloc"));
    return fn;
}
FreeFn realFree() {
    static auto fn = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "kvFree"));
    return fn;
}

std::mutex lock;
long countdown = -1;
bool reached = false;
std::unordered_map<const void *, bool> &freedZero() {
    static auto *map = new std::unordered_map<const void *, bool>;
    return *map;
}
std::unordered_set<void *> &blocks() {
    static auto *set = new std::unordered_set<void *>;
    return *set;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void *kvMalloc(uint32_t n) noexcept {
    {
        std::lock_guard guard(lock);
        if (countdown == 0) {
            countdown = -1;
            reached = true;
            return nullptr;
        }
        if (countdown > 0) --countdown;
    }
    void *p = realMalloc()(n);
    if (p != nullptr) {
        std::lock_guard guard(lock);
        blocks().insert(p);
    }
    return p;
}

extern "C" __attribute__((visibility("default"))) void kvFree(void *p) noexcept {
    if (p != nullptr) {
        // The guarded header holds the size (little-endian) six bytes before the data.
        const auto *bytes = static_cast<const uint8_t *>(p);
        const uint32_t n = uint32_t{bytes[-6]} | uint32_t{bytes[-5]} << 8 | uint32_t{bytes[-4]} << 16 |
                           uint32_t{bytes[-3]} << 24;
        bool zero = bytes[-2] == 0x01 && bytes[-1] == 0x73; // a sound block only
        for (uint32_t i = 0; i < n && zero; ++i) zero = bytes[i] == 0;
        std::lock_guard guard(lock);
        blocks().erase(p);
        freedZero()[p] = zero;
    }
    realFree()(p);
}

namespace alloc_fault {

void failAt(long index) {
    std::lock_guard guard(lock);
    countdown = index;
    reached = false;
}
void stop() {
    std::lock_guard guard(lock);
    countdown = -1;
}
size_t live() {
    std::lock_guard guard(lock);
    return blocks().size();
}
void reset() {
    std::lock_guard guard(lock);
    blocks().clear();
}
bool freedAllZero(const void *p) {
    std::lock_guard guard(lock);
    const auto it = freedZero().find(p);
    return it != freedZero().end() && it->second;
}
bool fired() {
    std::lock_guard guard(lock);
    return reached;
}

} // namespace alloc_fault
