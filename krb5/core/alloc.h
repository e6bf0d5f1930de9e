// Small helpers over the crypto library's guarded allocator, which owns all
// of the library's memory: zeroed records, byte copies, wiping, and an owner
// that releases with kvFree.
#pragma once

#include <kavtec/kvcrypto.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace kavtec::krb5 {

struct KvFreeDeleter {
    void operator()(void *p) const { kvFree(p); }
};
template <class T> using KvPtr = std::unique_ptr<T, KvFreeDeleter>;

// count zeroed objects of T from kvMalloc; null on failure or when the size
// does not fit the allocator's 32-bit size.
template <class T> T *allocZeroed(size_t count = 1) {
    if (count > UINT32_MAX / sizeof(T)) return nullptr;
    const auto bytes = static_cast<uint32_t>(count * sizeof(T));
    void *p = kvMalloc(bytes);
    if (p != nullptr) std::memset(p, 0, bytes);
    return static_cast<T *>(p);
}

// A guarded copy of length bytes (a distinct block even for 0); null on
// failure. A null source with a positive length is a caller fault: null.
inline uint8_t *copyBytes(const void *source, uint32_t length) {
    if (source == nullptr && length > 0) return nullptr;
    auto *p = static_cast<uint8_t *>(kvMalloc(length));
    if (p != nullptr && length > 0) std::memcpy(p, source, length);
    return p;
}

// A guarded, NUL-terminated copy of text for a caller to release with
// k5Free; null on failure.
inline char *copyString(std::string_view text) {
    if (text.size() >= UINT32_MAX) return nullptr;
    auto *p = static_cast<char *>(kvMalloc(static_cast<uint32_t>(text.size() + 1)));
    if (p != nullptr) {
        std::memcpy(p, text.data(), text.size());
        p[text.size()] = '\0';
    }
    return p;
}

// Overwrites secrets with zeros in a way the compiler keeps.
inline void wipe(void *p, size_t length) {
    if (p != nullptr && length > 0) explicit_bzero(p, length);
}

} // namespace kavtec::krb5
