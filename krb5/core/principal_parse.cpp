// The text-form parser of principal names: one pass that counts and checks,
// allocation, and one pass that copies with the escapes translated.
#include "krb5/core/principal_parse.h"

#include "krb5/core/alloc.h"

#include <kavtec/kvkrb5_status.h>

#include <cstring>

namespace kavtec::krb5 {
namespace {

constexpr int32_t realmPart = -1;

char unescaped(char c) {
    switch (c) {
    case '0': return '\0';
    case 'b': return '\b';
    case 'n': return '\n';
    case 't': return '\t';
    default: return c;
    }
}

// Walks name and hands every unescaped character to emit(part, c), where
// part is the component index or realmPart. Reports the number of
// components and whether a realm separator was seen; 120 for the malformed
// forms.
template <class Emit> int32_t walk(std::string_view name, Emit emit, int32_t *components, bool *hasRealm) {
    int32_t part = 0;
    bool inRealm = false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '\\') {
            if (i + 1 == name.size()) return K5_E_BAD_PRINCIPAL_FORMAT; // nothing left to escape
            emit(inRealm ? realmPart : part, unescaped(name[++i]));
        } else if (c == '/') {
            if (inRealm) return K5_E_BAD_PRINCIPAL_FORMAT;
            ++part;
        } else if (c == '@') {
            if (inRealm || i + 1 == name.size()) return K5_E_BAD_PRINCIPAL_FORMAT; // a second "@", or an empty realm
            inRealm = true;
        } else {
            emit(inRealm ? realmPart : part, c);
        }
    }
    *components = part + 1;
    *hasRealm = inRealm;
    return 0;
}

} // namespace

int32_t parsePrincipalText(std::string_view name, const DefaultRealmSource &defaultRealm, Principal **out) {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    // Every length must fit the record's 32-bit fields and the allocator.
    if (name.size() > INT32_MAX / sizeof(Buffer)) return K5_E_NO_MEMORY;

    int32_t count = 0;
    bool hasRealm = false;
    if (const int32_t rc = walk(name, [](int32_t, char) {}, &count, &hasRealm); rc != 0) return rc;

    Principal *p = allocZeroed<Principal>();
    if (p == nullptr) return K5_E_NO_MEMORY;
    p->components = allocZeroed<Buffer>(static_cast<size_t>(count));
    if (p->components == nullptr) {
        kvFree(p);
        return K5_E_NO_MEMORY;
    }
    p->count = count;
    auto fail = [&](int32_t rc) {
        k5FreePrincipal(p);
        return rc;
    };

    // The lengths, counted into the zeroed array.
    int32_t realmLength = 0;
    walk(name, [&](int32_t part, char) { ++(part == realmPart ? realmLength : p->components[part].length); }, &count,
         &hasRealm);

    if (hasRealm) {
        p->realm = static_cast<uint8_t *>(kvMalloc(static_cast<uint32_t>(realmLength) + 1));
        if (p->realm == nullptr) return fail(K5_E_NO_MEMORY);
        p->realm_length = realmLength;
    } else if (defaultRealm) {
        char *realm = nullptr;
        if (const int32_t rc = defaultRealm(&realm); rc != 0) {
            kvFree(realm);
            return fail(rc);
        }
        if (realm != nullptr) {
            p->realm = reinterpret_cast<uint8_t *>(realm);
            p->realm_length = static_cast<int32_t>(std::strlen(realm));
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        Buffer &component = p->components[i];
        const int32_t length = component.length;
        component.length = 0; // until it owns its bytes
        component.data = static_cast<uint8_t *>(kvMalloc(static_cast<uint32_t>(length) + 1));
        if (component.data == nullptr) return fail(K5_E_NO_MEMORY);
        component.length = length;
    }

    // The copy, checked against the counted lengths.
    bool overrun = false;
    int32_t realmWritten = 0;
    auto written = allocZeroed<int32_t>(static_cast<size_t>(count));
    if (written == nullptr) return fail(K5_E_NO_MEMORY);
    walk(name,
         [&](int32_t part, char c) {
             if (part == realmPart) {
                 if (!hasRealm || realmWritten >= p->realm_length) overrun = true;
                 else p->realm[realmWritten++] = static_cast<uint8_t>(c);
             } else if (written[part] >= p->components[part].length) {
                 overrun = true;
             } else {
                 p->components[part].data[written[part]++] = static_cast<uint8_t>(c);
             }
         },
         &count, &hasRealm);
    bool mismatch = overrun || (hasRealm && realmWritten != p->realm_length);
    for (int32_t i = 0; i < count && !mismatch; ++i) mismatch = written[i] != p->components[i].length;
    kvFree(written);
    if (mismatch) return fail(K5_E_PROGRAMMING_ERROR);

    if (hasRealm) p->realm[p->realm_length] = '\0';
    for (int32_t i = 0; i < count; ++i) p->components[i].data[p->components[i].length] = '\0';
    p->name_type = 1;
    *out = p;
    return 0;
}

} // namespace kavtec::krb5
