// The exported cache functions: the handle check, then the kind's operation,
// then (for the changing operations) the change notification.
#include "krb5/ccache/ccache.h"

#include "krb5/ccache/content.h"
#include "krb5/ccache/status.h"
#include "krb5/config/config.h"
#include "krb5/core/context_record.h"
#include "krb5/core/alloc.h"
#include "krb5/core/export_guard.h"

#include <cstring>
#include <memory>

namespace kavtec::krb5::ccache {

int32_t makeHandle(std::string_view name, int32_t type, uint16_t version, CCache **out) {
    *out = nullptr;
    if (type != K5_CACHE_FILE && type != K5_CACHE_MEMORY) return kInvalidArgument;
    char *handleName = nullptr;
    if (type == K5_CACHE_FILE) {
        const std::string given(name);
        if (const int32_t rc = k5osQualifyFileName(given.c_str(), &handleName); rc != 0) return rc;
    } else {
        if (memoryAttach() != 0) return kNoMemoryCaches;
        handleName = static_cast<char *>(kvMalloc(static_cast<uint32_t>(name.size() + 1)));
        if (handleName == nullptr) return kNoMemory;
        std::memcpy(handleName, name.data(), name.size());
        handleName[name.size()] = '\0';
    }
    auto *block = allocZeroed<HandleBlock>();
    if (block == nullptr) {
        kvFree(handleName);
        return kNoMemory;
    }
    CCache *cache = &block->cache;
    cache->type = type;
    cache->version = version;
    cache->name = handleName;
    cache->open_state = nullptr;
    cache->ops = type == K5_CACHE_FILE ? kFileOps : kMemoryOps;
    cache->magic = K5_CCACHE_MAGIC;
    *out = cache;
    return 0;
}

int32_t cutStorage(CCache *cache, uint32_t length) {
    return cache->type == K5_CACHE_MEMORY ? memoryCut(cache, length) : fileCut(cache, length);
}

} // namespace kavtec::krb5::ccache

using namespace kavtec::krb5;
using ccache::validHandle;

extern "C" {

KVKRB5_API int32_t k5ccResolveType(int32_t cache_type) noexcept { return config::resolveCacheType(cache_type); }

KVKRB5_API int32_t k5ccResolveInternal(Ctx *ctx, CCache **out) noexcept {
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (out == nullptr) return kInvalidArgument;
        *out = nullptr;
        if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
        if (ctx->cache_type != K5_CACHE_FILE && ctx->cache_type != K5_CACHE_MEMORY) return kInvalidArgument;
        const uint16_t version = ctx->realm != nullptr ? ctx->realm->defaults.CacheVersion : 0;
        return ccache::makeHandle(ctx->cache_name != nullptr ? ctx->cache_name : "", ctx->cache_type, version, out);
    });
}

KVKRB5_API int32_t k5ccGetName(CCache *cache, char **out) noexcept {
    if (out == nullptr) return 0;
    *out = nullptr;
    if (!validHandle(cache) || cache->name == nullptr) return 0;
    const size_t length = std::strlen(cache->name);
    *out = reinterpret_cast<char *>(copyBytes(cache->name, static_cast<uint32_t>(length + 1)));
    return *out == nullptr ? kNoMemory : 0;
}

KVKRB5_API int32_t k5ccInitialize(Ctx *ctx, CCache *cache) noexcept {
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!validHandle(cache)) return kInvalidArgument;
        Principal *principal = nullptr;
        int32_t rc = contextPrincipal(ctx, &principal);
        // Released also when the kind's operation throws.
        const std::unique_ptr<Principal, int32_t (*)(Principal *) noexcept> owner(principal, k5FreePrincipal);
        if (rc == 0) rc = cache->ops.initialize(cache, principal);
        ccache::notifyChange(cache);
        return rc;
    });
}

KVKRB5_API int32_t k5ccDestroy(CCache *cache) noexcept {
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!validHandle(cache)) return kInvalidArgument;
        const int32_t rc = cache->ops.destroy(cache);
        ccache::notifyChange(cache);
        return rc;
    });
}

KVKRB5_API int32_t k5ccClose(CCache **cache) noexcept {
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (cache == nullptr || !validHandle(*cache)) return kInvalidArgument;
        return (*cache)->ops.close(cache);
    });
}

KVKRB5_API int32_t k5ccStoreCred(CCache *cache, Creds *creds) noexcept {
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!validHandle(cache)) return kInvalidArgument;
        const int32_t rc = cache->ops.store(cache, creds);
        ccache::notifyChange(cache);
        return rc;
    });
}

KVKRB5_API int32_t k5ccRetrieveCred(CCache *cache, int32_t flags, Creds *mcreds, Creds *out) noexcept {
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!validHandle(cache)) return kInvalidArgument;
        return cache->ops.retrieve(cache, flags, mcreds, out);
    });
}

KVKRB5_API int32_t k5ccGetPrincipal(CCache *cache, Principal **out) noexcept {
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!validHandle(cache)) {
            if (out != nullptr) *out = nullptr;
            return kInvalidArgument;
        }
        return cache->ops.get_principal(cache, out);
    });
}

KVKRB5_API int32_t k5ccStartSeqGet(CCache *cache, K5CCCursor *cursor) noexcept {
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!validHandle(cache)) return kInvalidArgument;
        return cache->ops.start_seq(cache, cursor);
    });
}

KVKRB5_API int32_t k5ccNextCred(CCache *cache, K5CCCursor *cursor, Creds *out) noexcept {
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!validHandle(cache) || out == nullptr) return kInvalidArgument;
        return cache->ops.next_cred(cache, cursor, out);
    });
}

KVKRB5_API int32_t k5ccEndSeqGet(CCache *cache, K5CCCursor *cursor) noexcept {
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!validHandle(cache)) return kInvalidArgument;
        return cache->ops.end_seq(cache, cursor);
    });
}

KVKRB5_API int32_t k5ccRemoveCred(CCache *cache, int32_t flags, Creds *creds) noexcept {
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!validHandle(cache)) return kInvalidArgument;
        const int32_t rc = cache->ops.remove(cache, flags, creds);
        ccache::notifyChange(cache);
        return rc;
    });
}

} // extern "C"

namespace kavtec::krb5::ccache {

int32_t initializeFor(CCache *cache, const Principal *principal) {
    if (!validHandle(cache) || principal == nullptr) return kInvalidArgument;
    const int32_t rc = cache->ops.initialize(cache, const_cast<Principal *>(principal));
    notifyChange(cache);
    return rc;
}

} // namespace kavtec::krb5::ccache
