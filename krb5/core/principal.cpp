// Principals: printing in the escaped text form, building from a realm and
// components, copying, comparing and freeing.
#include <kavtec/kvkrb5.h>

#include "krb5/core/alloc.h"
#include "krb5/core/principal_parse.h"

#include <cstdarg>
#include <cstring>
#include <string_view>

using namespace kavtec::krb5;

namespace {

bool needsEscape(uint8_t c) {
    return c == '\0' || c == '\b' || c == '\t' || c == '\n' || c == '/' || c == '@' || c == '\\';
}

size_t escapedLength(const uint8_t *bytes, int32_t length) {
    size_t n = 0;
    for (int32_t i = 0; i < length; ++i) n += needsEscape(bytes[i]) ? 2 : 1;
    return n;
}

// Writes the escaped bytes at out and returns the position after them. An
// escaped character is written as "\" and the character itself.
char *writeEscaped(char *out, const uint8_t *bytes, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        if (needsEscape(bytes[i])) *out++ = '\\';
        *out++ = static_cast<char>(bytes[i]);
    }
    return out;
}

bool hasComponents(const Principal *p) { return p->count > 0 && p->components != nullptr; }

size_t escapedComponentsLength(const Principal *p) {
    size_t n = 0;
    for (int32_t i = 0; i < p->count; ++i)
        n += escapedLength(p->components[i].data, p->components[i].length) + 1; // and its separator
    return n;
}

// Writes the components joined by "/" and returns the position of the last
// separator written (the caller turns it into "@" or the terminator).
char *writeComponents(char *out, const Principal *p) {
    for (int32_t i = 0; i < p->count; ++i) {
        out = writeEscaped(out, p->components[i].data, p->components[i].length);
        *out++ = '/';
    }
    return out - 1;
}

char *allocText(size_t length) {
    if (length >= UINT32_MAX) return nullptr;
    return static_cast<char *>(kvMalloc(static_cast<uint32_t>(length + 1)));
}

// Builds a principal of name type 0 from count components that next(view)
// hands out in order, each copied exactly (no terminator). next returns
// false for a component that cannot be copied (113).
template <class Next>
int32_t buildFrom(Principal **out, int32_t realmLength, const char *realm, size_t count, Next next) {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (realmLength < 0 || (realm == nullptr && realmLength > 0)) return K5_E_INVALID_ARGUMENT;
    if (count == 0) return K5_E_BAD_PRINCIPAL_FORMAT;
    if (count > INT32_MAX) return K5_E_NO_MEMORY;
    Principal *p = allocZeroed<Principal>();
    if (p == nullptr) return K5_E_NO_MEMORY;
    p->components = allocZeroed<Buffer>(count);
    if (p->components == nullptr) {
        kvFree(p);
        return K5_E_NO_MEMORY;
    }
    p->count = static_cast<int32_t>(count); // the zeroed array frees cleanly part-way
    int32_t rc = 0;
    if (realmLength > 0) {
        p->realm = copyBytes(realm, static_cast<uint32_t>(realmLength));
        if (p->realm == nullptr) rc = K5_E_NO_MEMORY;
        else p->realm_length = realmLength;
    }
    for (size_t i = 0; i < count && rc == 0; ++i) {
        std::string_view component;
        if (!next(component) || component.size() > INT32_MAX) {
            rc = K5_E_INVALID_ARGUMENT;
            break;
        }
        p->components[i].data = copyBytes(component.data(), static_cast<uint32_t>(component.size()));
        if (p->components[i].data == nullptr) rc = K5_E_NO_MEMORY;
        else p->components[i].length = static_cast<int32_t>(component.size());
    }
    if (rc != 0) {
        k5FreePrincipal(p);
        return rc;
    }
    *out = p;
    return 0;
}

} // namespace

namespace kavtec::krb5 {

int32_t buildPrincipal(std::string_view realm, std::span<const std::string_view> components, Principal **out) {
    if (realm.size() > INT32_MAX) return K5_E_INVALID_ARGUMENT;
    size_t next = 0;
    return buildFrom(out, static_cast<int32_t>(realm.size()), realm.data(), components.size(),
                     [&](std::string_view &component) {
                         component = components[next++];
                         return component.data() != nullptr || component.empty();
                     });
}

} // namespace kavtec::krb5

extern "C" {

KVKRB5_API int32_t k5UnparseName(const Principal *principal, char **out) noexcept {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (principal == nullptr) return K5_E_INVALID_ARGUMENT;
    if (!hasComponents(principal)) return K5_E_BAD_PRINCIPAL_FORMAT;
    size_t length = escapedComponentsLength(principal);
    if (principal->realm != nullptr) length += escapedLength(principal->realm, principal->realm_length);
    char *text = allocText(length);
    if (text == nullptr) return K5_E_NO_MEMORY;
    char *end = writeComponents(text, principal);
    if (principal->realm != nullptr) {
        *end++ = '@';
        end = writeEscaped(end, principal->realm, principal->realm_length);
    }
    *end = '\0';
    *out = text;
    return 0;
}

KVKRB5_API int32_t k5UnparseFirstName(const Principal *principal, char **name, char **realm) noexcept {
    if (name != nullptr) *name = nullptr;
    if (realm != nullptr) *realm = nullptr;
    if (principal == nullptr) return K5_E_INVALID_ARGUMENT;
    if (!hasComponents(principal)) return K5_E_BAD_PRINCIPAL_FORMAT;
    KvPtr<char> nameText, realmText;
    if (name != nullptr) {
        nameText.reset(allocText(escapedComponentsLength(principal) - 1));
        if (!nameText) return K5_E_NO_MEMORY;
        *writeComponents(nameText.get(), principal) = '\0';
    }
    if (realm != nullptr) {
        const uint8_t *bytes = principal->realm;
        const int32_t length = bytes != nullptr ? principal->realm_length : 0;
        realmText.reset(allocText(escapedLength(bytes, length)));
        if (!realmText) return K5_E_NO_MEMORY;
        *writeEscaped(realmText.get(), bytes, length) = '\0';
    }
    if (name != nullptr) *name = nameText.release();
    if (realm != nullptr) *realm = realmText.release();
    return 0;
}

KVKRB5_API int32_t k5BuildPrincipal(Principal **out, int32_t realm_length, const char *realm, ...) noexcept {
    va_list args;
    va_start(args, realm);
    va_list counting;
    va_copy(counting, args);
    size_t count = 0;
    while (va_arg(counting, const char *) != nullptr) ++count;
    va_end(counting);
    const int32_t rc = buildFrom(out, realm_length, realm, count, [&](std::string_view &component) {
        component = va_arg(args, const char *);
        return true;
    });
    va_end(args);
    return rc;
}

KVKRB5_API int32_t k5BuildPrincipalExt(Principal **out, int32_t realm_length, const char *realm, ...) noexcept {
    va_list args;
    va_start(args, realm);
    va_list counting;
    va_copy(counting, args);
    size_t count = 0;
    while (va_arg(counting, int) != 0) {
        (void)va_arg(counting, const char *);
        ++count;
    }
    va_end(counting);
    const int32_t rc = buildFrom(out, realm_length, realm, count, [&](std::string_view &component) {
        const int length = va_arg(args, int);
        const char *bytes = va_arg(args, const char *);
        // A negative length or a missing component cannot be copied.
        if (length < 0 || bytes == nullptr) return false;
        component = std::string_view(bytes, static_cast<size_t>(length));
        return true;
    });
    va_end(args);
    return rc;
}

KVKRB5_API int32_t k5CopyPrincipal(const Principal *source, Principal **out) noexcept {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (source == nullptr) return 0;
    if (source->count < 0 || source->realm_length < 0) return K5_E_INVALID_ARGUMENT;
    Principal *p = allocZeroed<Principal>();
    if (p == nullptr) return K5_E_NO_MEMORY;
    p->name_type = source->name_type;
    bool failed = false;
    if (source->count > 0 && source->components != nullptr) {
        p->components = allocZeroed<Buffer>(static_cast<size_t>(source->count));
        failed = p->components == nullptr;
        if (!failed) p->count = source->count;
    }
    if (!failed && source->realm != nullptr) {
        p->realm = copyBytes(source->realm, static_cast<uint32_t>(source->realm_length));
        failed = p->realm == nullptr;
        if (!failed) p->realm_length = source->realm_length;
    }
    for (int32_t i = 0; !failed && i < p->count; ++i) {
        const Buffer &from = source->components[i];
        if (from.data == nullptr) continue;
        if (from.length < 0) {
            failed = true;
            break;
        }
        p->components[i].data = copyBytes(from.data, static_cast<uint32_t>(from.length));
        failed = p->components[i].data == nullptr;
        if (!failed) p->components[i].length = from.length;
    }
    if (failed) {
        k5FreePrincipal(p);
        return K5_E_NO_MEMORY;
    }
    *out = p;
    return 0;
}

KVKRB5_API int32_t k5PrincipalCompare(const Principal *a, const Principal *b) noexcept {
    if (a == b) return 1;
    if (a == nullptr || b == nullptr) return 0;
    if (a->count != b->count || a->realm_length != b->realm_length) return 0;
    if (a->realm != b->realm) {
        if (a->realm_length > 0 && (a->realm == nullptr || b->realm == nullptr)) return 0;
        if (a->realm_length > 0 && std::memcmp(a->realm, b->realm, static_cast<size_t>(a->realm_length)) != 0)
            return 0;
    }
    if (a->count <= 0 || a->components == b->components) return 1;
    if (a->components == nullptr || b->components == nullptr) return 0;
    for (int32_t i = 0; i < a->count; ++i) {
        const Buffer &x = a->components[i];
        const Buffer &y = b->components[i];
        if (x.length != y.length) return 0;
        if (x.length <= 0 || x.data == y.data) continue;
        if (x.data == nullptr || y.data == nullptr) return 0;
        if (std::memcmp(x.data, y.data, static_cast<size_t>(x.length)) != 0) return 0;
    }
    return 1;
}

KVKRB5_API int32_t k5FreePrincipal(Principal *principal) noexcept {
    if (principal == nullptr) return 0;
    if (principal->components != nullptr)
        for (int32_t i = 0; i < principal->count; ++i) kvFree(principal->components[i].data);
    kvFree(principal->realm);
    kvFree(principal->components);
    kvFree(principal);
    return 0;
}

} // extern "C"
