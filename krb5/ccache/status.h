// The status codes of contexts and credentials caches.
#pragma once

#include <kavtec/kvkrb5_status.h>

#include <cstdint>

namespace kavtec::krb5 {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kNoMemory = K5_E_NO_MEMORY;
inline constexpr int32_t kParseInconsistent = K5_E_PROGRAMMING_ERROR;
inline constexpr int32_t kBadContextMagic = K5_E_BAD_CONTEXT_VERSION;
inline constexpr int32_t kNullContext = K5_E_NO_CONTEXT;
inline constexpr int32_t kBadContextState = K5_E_CONTEXT_INVALID;
inline constexpr int32_t kInvalidArgument = K5_E_INVALID_ARGUMENT;
inline constexpr int32_t kBadOpenMode = K5_E_INTERNAL;
inline constexpr int32_t kBadPrincipalFormat = K5_E_BAD_PRINCIPAL_FORMAT;
inline constexpr int32_t kRealmNotConfigured = K5_E_REALM_NOT_CONFIGURED;
inline constexpr int32_t kNoMatchingCred = K5_E_CRED_NOT_FOUND;
inline constexpr int32_t kCantCreateCache = K5_E_CC_CREATE;
inline constexpr int32_t kCantOpenCache = K5_E_CC_OPEN;
inline constexpr int32_t kCacheReadError = K5_E_CC_READ;
inline constexpr int32_t kCacheWriteError = K5_E_CC_WRITE;
inline constexpr int32_t kCacheAccessError = K5_E_CC_ACCESS;
inline constexpr int32_t kBadCacheVersion = K5_E_CC_BAD_VERSION;
inline constexpr int32_t kNoMemoryCaches = K5_E_NO_MEMORY_CACHES;
inline constexpr int32_t kCantExpandMemoryCache = K5_E_MEMORY_CACHE_FULL;
inline constexpr int32_t kNoAuthContext = K5_E_NO_AUTH_CONTEXT;

} // namespace kavtec::krb5
