// Addresses and authorization data: both are (type, length, contents)
// records kept in null-terminated lists, so one set of list operations
// serves the two.
#include <kavtec/kvkrb5.h>

#include "krb5/core/alloc.h"

#include <cstring>

using namespace kavtec::krb5;

namespace {

template <class Entry> void freeEntry(Entry *entry) {
    if (entry == nullptr) return;
    kvFree(entry->contents);
    kvFree(entry);
}

template <class Entry> void freeList(Entry **list) {
    if (list == nullptr) return;
    for (Entry **p = list; *p != nullptr; ++p) freeEntry(*p);
    kvFree(list);
}

template <class Entry> int32_t copyEntry(const Entry *source, Entry **out) {
    *out = nullptr;
    if (source->length < 0) return K5_E_INVALID_ARGUMENT;
    KvPtr<Entry> copy(allocZeroed<Entry>());
    if (!copy) return K5_E_NO_MEMORY;
    *copy = *source;
    copy->contents = nullptr;
    if (source->contents != nullptr) {
        copy->contents = copyBytes(source->contents, static_cast<uint32_t>(source->length));
        if (copy->contents == nullptr) return K5_E_NO_MEMORY;
    }
    *out = copy.release();
    return 0;
}

template <class Entry> int32_t copyList(Entry *const *list, Entry ***out) {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    size_t count = 0;
    if (list != nullptr)
        while (list[count] != nullptr) ++count;
    if (count == 0) return 0; // a null or empty list copies as a null list
    Entry **copy = allocZeroed<Entry *>(count + 1);
    if (copy == nullptr) return K5_E_NO_MEMORY;
    for (size_t i = 0; i < count; ++i) {
        if (const int32_t rc = copyEntry(list[i], &copy[i]); rc != 0) {
            freeList(copy); // the zeroed tail ends the list at the failure
            return rc;
        }
    }
    *out = copy;
    return 0;
}

} // namespace

extern "C" {

KVKRB5_API int32_t k5CompareAddress(const Address *a, const Address *b) noexcept {
    if (a == b) return 1;
    if (a == nullptr || b == nullptr) return 0;
    if (a->addrtype != b->addrtype || a->length != b->length) return 0;
    if (a->length <= 0 || a->contents == b->contents) return 1;
    if (a->contents == nullptr || b->contents == nullptr) return 0;
    return std::memcmp(a->contents, b->contents, static_cast<size_t>(a->length)) == 0 ? 1 : 0;
}

KVKRB5_API int32_t k5SearchAddress(const Address *address, Address *const *list) noexcept {
    if (list == nullptr) return 1;
    for (Address *const *p = list; *p != nullptr; ++p)
        if (k5CompareAddress(address, *p)) return 1;
    return 0;
}

KVKRB5_API int32_t k5CopyAddress(const Address *source, Address **out) noexcept {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    return source != nullptr ? copyEntry(source, out) : 0;
}

KVKRB5_API int32_t k5CopyAddresses(Address *const *list, Address ***out) noexcept { return copyList(list, out); }

KVKRB5_API int32_t k5FreeAddress(Address *address) noexcept {
    freeEntry(address);
    return 0;
}

KVKRB5_API int32_t k5FreeAddresses(Address **list) noexcept {
    freeList(list);
    return 0;
}

KVKRB5_API int32_t k5CopyAuthData(AuthDataEntry *const *list, AuthDataEntry ***out) noexcept { return copyList(list, out); }

KVKRB5_API int32_t k5FreeAuthData(AuthDataEntry **list) noexcept {
    freeList(list);
    return 0;
}

} // extern "C"
