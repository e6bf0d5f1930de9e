// The memory exports: thin names over the crypto library's guarded allocator.
#include <kavtec/kvkrb5.h>

extern "C" {

KVKRB5_API void *k5Malloc(uint32_t size) noexcept { return kvMalloc(size); }

KVKRB5_API void *k5Realloc(void *pointer, uint32_t size) noexcept { return kvRealloc(pointer, size); }

KVKRB5_API int32_t k5Free(void *pointer) noexcept {
    kvFree(pointer);
    return 0;
}

} // extern "C"
