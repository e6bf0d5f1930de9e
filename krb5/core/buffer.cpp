// Counted byte strings: the heap Buffer record and the fill-in helpers.
#include <kavtec/kvkrb5.h>

#include "krb5/core/alloc.h"

#include <cstring>

using namespace kavtec::krb5;

extern "C" {

KVKRB5_API int32_t k5NewBuffer(int32_t size, Buffer **out) noexcept {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (size < 0) return K5_E_INVALID_ARGUMENT;
    KvPtr<Buffer> buffer(allocZeroed<Buffer>());
    if (!buffer) return K5_E_NO_MEMORY;
    if (size > 0) {
        buffer->data = static_cast<uint8_t *>(kvMalloc(static_cast<uint32_t>(size)));
        if (buffer->data == nullptr) return K5_E_NO_MEMORY;
    }
    buffer->length = size;
    *out = buffer.release();
    return 0;
}

KVKRB5_API int32_t k5DataToBuffer(int32_t length, const void *bytes, Buffer *buffer) noexcept {
    if (buffer == nullptr || length < 0) return K5_E_INVALID_ARGUMENT;
    buffer->length = 0;
    buffer->data = nullptr;
    if (length == 0 || bytes == nullptr) return 0;
    buffer->data = copyBytes(bytes, static_cast<uint32_t>(length));
    if (buffer->data == nullptr) return K5_E_NO_MEMORY;
    buffer->length = length;
    return 0;
}

KVKRB5_API int32_t k5StrToBuffer(const char *string, Buffer *buffer) noexcept {
    if (buffer == nullptr) return K5_E_INVALID_ARGUMENT;
    const size_t length = string != nullptr ? std::strlen(string) : 0;
    if (length > INT32_MAX) {
        buffer->length = 0;
        buffer->data = nullptr;
        return K5_E_INVALID_ARGUMENT;
    }
    return k5DataToBuffer(static_cast<int32_t>(length), string, buffer);
}

KVKRB5_API int32_t k5CopyBuffer(const Buffer *source, Buffer **out) noexcept {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (source == nullptr) return 0;
    if (source->length < 0) return K5_E_INVALID_ARGUMENT;
    KvPtr<Buffer> copy(allocZeroed<Buffer>());
    if (!copy) return K5_E_NO_MEMORY;
    if (source->data != nullptr) {
        copy->data = copyBytes(source->data, static_cast<uint32_t>(source->length));
        if (copy->data == nullptr) return K5_E_NO_MEMORY;
        copy->length = source->length;
    }
    *out = copy.release();
    return 0;
}

KVKRB5_API int32_t k5FreeBuffer(Buffer *buffer) noexcept {
    if (buffer != nullptr) {
        kvFree(buffer->data);
        kvFree(buffer);
    }
    return 0;
}

KVKRB5_API int32_t k5CompareBuffer(const Buffer *a, const Buffer *b) noexcept {
    if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
    if (a->length != b->length) return 0;
    if (a->length <= 0 || a->data == b->data) return 1;
    if (a->data == nullptr || b->data == nullptr) return 0;
    return std::memcmp(a->data, b->data, static_cast<size_t>(a->length)) == 0 ? 1 : 0;
}

} // extern "C"
