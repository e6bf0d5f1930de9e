// The C interface over the key table reader and writer.
#include "krb5/keytab/keytab.h"

#include "krb5/core/alloc.h"
#include "krb5/core/export_guard.h"
#include "krb5/core/principal_parse.h"

#include <kavtec/kvkrb5.h>

#include <cstring>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <vector>

using namespace kavtec::krb5;
using namespace kavtec::krb5::keytab;

namespace {

constexpr int32_t kNoMemory = K5_E_NO_MEMORY;
constexpr int32_t kInvalidArgument = K5_E_INVALID_ARGUMENT;
constexpr int32_t kNoEntry = K5_E_KT_NOT_FOUND;
constexpr int32_t kCantOpen = K5_E_KT_CANT_OPEN;

// Runs body in the library's export guard, handing out its detail text
// when it fails.
template <class F> int32_t guard(char **detail, F &&body) noexcept
{
    return guardedExport([&]() -> int32_t {
        std::string why;
        const int32_t rc = body(why);
        if (rc != 0 && detail && !why.empty())
            *detail = copyString(why);
        return rc;
    });
}

void freeEntry(KeytabEntry *e)
{
    if (!e)
        return;
    k5FreePrincipal(e->principal);
    if (e->key.contents) {
        wipe(e->key.contents, e->key.length);
        kvFree(e->key.contents);
    }
    kvFree(e);
}

} // namespace

extern "C" {

KVKRB5_API int32_t k5ktFreeEntries(KeytabEntry **entries) noexcept
{
    if (!entries)
        return 0;
    for (KeytabEntry **p = entries; *p; ++p)
        freeEntry(*p);
    kvFree(entries);
    return 0;
}

KVKRB5_API int32_t k5ktResolve(const char *name, char **path, char **detail) noexcept
{
    if (detail)
        *detail = nullptr;
    if (!path)
        return kInvalidArgument;
    *path = nullptr;
    return guard(detail, [&](std::string &why) {
        std::string file;
        if (int32_t rc = keytabPath(name ? name : "", file, why); rc != 0)
            return rc;
        *path = copyString(file);
        return *path ? 0 : kNoMemory;
    });
}

KVKRB5_API int32_t k5ktRead(const char *path, uint32_t flags, KeytabEntry ***entries, char **detail) noexcept
{
    if (detail)
        *detail = nullptr;
    if (!path || !entries)
        return kInvalidArgument;
    *entries = nullptr;
    return guard(detail, [&](std::string &why) -> int32_t {
        std::vector<Entry> read;
        FileFacts facts;
        if (int32_t rc = readKeytabFile(path, read, facts, why); rc != 0)
            return rc;
        if (facts.sharedReadable && !(flags & K5KT_ALLOW_SHARED)) {
            why = std::string(path) + ": group or others may read it, so its keys are not secret";
            return kCantOpen;
        }
        auto **list = allocZeroed<KeytabEntry *>(read.size() + 1);
        if (!list)
            return kNoMemory;
        for (size_t i = 0; i < read.size(); ++i) {
            const Entry &e = read[i];
            auto *out = allocZeroed<KeytabEntry>();
            if (!out) {
                k5ktFreeEntries(list);
                return kNoMemory;
            }
            list[i] = out;
            std::vector<std::string_view> parts(e.components.begin(), e.components.end());
            if (int32_t rc = buildPrincipal(e.realm, parts, &out->principal); rc != 0) {
                k5ktFreeEntries(list);
                return rc;
            }
            out->principal->name_type = e.nameType;
            out->timestamp = e.timestamp;
            out->kvno = e.kvno;
            out->key.keytype = e.keyType;
            out->key.length = uint32_t(e.key.size());
            out->key.contents = copyBytes(e.key.data(), uint32_t(e.key.size()));
            if (!out->key.contents) {
                k5ktFreeEntries(list);
                return kNoMemory;
            }
        }
        *entries = list;
        return 0;
    });
}

KVKRB5_API int32_t k5ktWrite(const char *path, KeytabEntry *const *entries, char **detail) noexcept
{
    if (detail)
        *detail = nullptr;
    if (!path || !entries)
        return kInvalidArgument;
    return guard(detail, [&](std::string &why) -> int32_t {
        std::vector<Entry> list;
        for (KeytabEntry *const *p = entries; *p; ++p) {
            const KeytabEntry &in = **p;
            if (!in.principal || (in.key.length && !in.key.contents))
                return kInvalidArgument;
            Entry e;
            e.realm.assign(reinterpret_cast<const char *>(in.principal->realm), size_t(in.principal->realm_length));
            for (int32_t i = 0; i < in.principal->count; ++i) {
                const Buffer &b = in.principal->components[i];
                e.components.emplace_back(reinterpret_cast<const char *>(b.data), size_t(b.length));
            }
            e.nameType = in.principal->name_type ? in.principal->name_type : 1;
            e.timestamp = in.timestamp;
            e.kvno = in.kvno;
            e.keyType = in.key.keytype;
            e.key.assign(in.key.contents, in.key.contents + in.key.length);
            list.push_back(std::move(e));
        }
        return writeKeytabFile(path, list, why);
    });
}

KVKRB5_API int32_t k5ktFindKey(KeytabEntry *const *entries, const Principal *principal, int32_t keytype,
                               const KeytabEntry **found) noexcept
{
    if (!entries || !principal || !found)
        return kInvalidArgument;
    *found = nullptr;
    for (KeytabEntry *const *p = entries; *p; ++p) {
        const KeytabEntry *e = *p;
        if (keytype != 0 && e->key.keytype != keytype)
            continue;
        if (!k5PrincipalCompare(e->principal, principal))
            continue;
        if (!*found || e->kvno > (*found)->kvno)
            *found = e;
    }
    return *found ? 0 : kNoEntry;
}

} // extern "C"
