#include "alloc_failure.h"

#include <kavtec/kvcrypto.h>

#include <dlfcn.h>

#include <atomic>

namespace {

template <class F> F real(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

std::atomic<long> countdown{-1};
std::atomic<bool> reached{false};
std::atomic<long> blocks{0};

// True when this allocation is the one armed to fail.
bool failNow() {
    long n = countdown.load();
    while (n >= 0 && !countdown.compare_exchange_weak(n, n - 1)) {
    }
    if (n != 0) return false;
    reached = true;
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void *kvMalloc(uint32_t n) noexcept {
    static const auto forward = real<void *(*)(uint32_t)>("kvMalloc");
    if (failNow()) return nullptr;
    void *p = forward(n);
    if (p != nullptr) ++blocks;
    return p;
}

extern "C" __attribute__((visibility("default"))) void *kvRealloc(void *p, uint32_t n) noexcept {
    static const auto forward = real<void *(*)(void *, uint32_t)>("kvRealloc");
    if (p == nullptr) return kvMalloc(n);
    if (failNow()) return nullptr;
    return forward(p, n);
}

extern "C" __attribute__((visibility("default"))) void kvFree(void *p) noexcept {
    static const auto forward = real<void (*)(void *)>("kvFree");
    if (p != nullptr) --blocks;
    forward(p);
}

namespace kavtec::test::alloc_failure {

void failAt(long index) {
    reached = false;
    countdown = index;
}
void stop() { countdown = -1; }
bool fired() { return reached; }
long live() { return blocks; }

} // namespace kavtec::test::alloc_failure
