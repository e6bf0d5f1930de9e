// Credentials cache handles inside the library: making a handle of either
// kind, the two kinds' operation tables, and the change notification.
#pragma once

#include <kavtec/kvkrb5.h>

#include <cstdint>
#include <string_view>

namespace kavtec::krb5::ccache {

// The file kind's table: every entry of the file cache.
extern const CCacheOps kFileOps;
// The memory kind: the file kind's table with destroy, check version, open,
// close storage, write, read and seek of the shared-memory cache.
extern const CCacheOps kMemoryOps;

// A handle (magic set) for cache name of type 2 or 3, whose content carries
// version. A file name is qualified against the user directory first; a
// memory cache attaches this process to the shared-memory caches (232 when
// that fails). 113 for another type; 101.
int32_t makeHandle(std::string_view name, int32_t type, uint16_t version, CCache **out);

// Handle check of every exported cache function: null or a magic other than
// 22 is 113.
inline bool validHandle(const CCache *cache) { return cache != nullptr && cache->magic == K5_CCACHE_MAGIC; }

// Shortens the open storage's content to length bytes (dropping a record
// left unfinished). File caches cut the file; memory caches set the length.
int32_t cutStorage(CCache *cache, uint32_t length);
int32_t fileCut(CCache *cache, uint32_t length);
// How long an operation on a file cache waits for another process's
// operation on it before it gives up with 183, in milliseconds (10 s;
// tests shorten it).
int fileLockWait();
void setFileLockWait(int milliseconds);
int32_t memoryCut(CCache *cache, uint32_t length);

// Attaches this process to the shared-memory caches once; 0 or 232.
int32_t memoryAttach();

// Posts the registered change notification when cache is the registered
// one. Failures are silent.
void notifyChange(const CCache *cache);

// Empties the cache and makes principal its owner (k5ccInitialize with a
// principal of the caller's rather than the context's: the canonical name
// a KDC returned for the one asked for).
int32_t initializeFor(CCache *cache, const Principal *principal);

} // namespace kavtec::krb5::ccache

namespace kavtec::krb5 {

// The caches' part of the library's attach and detach: the cache-change
// notification block (0 or a code) and the shared-memory caches.
int32_t notifyAttach();
void notifyDetach();
void shmCachesDetach();

} // namespace kavtec::krb5
