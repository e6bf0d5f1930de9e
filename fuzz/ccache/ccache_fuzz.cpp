// Any bytes as the content of a credentials cache. Every read either fails
// with a cache code or gives records; then a store must land as the last
// credential of the sequence, whatever the bytes before it held (a record
// cut short or damaged is dropped by the store, never read past).
#include <kavtec/kvkrb5.h>

#include "krb5/ccache/ccache.h"
#include "krb5/ccache/content.h"
#include "krb5/ccache/ccache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace kavtec::krb5;

namespace {

std::string workDir;

// The codes a read may end with; an empty memory cache gives its slot back,
// so reading it again finds no cache at all (183).
bool allowed(int32_t rc) {
    return rc == 0 || rc == 101 || rc == 183 || rc == 185 || rc == 187 || rc == 231;
}

void check(bool ok) {
    if (!ok) std::abort();
}

// Puts data in place as the cache's whole content.
void fill(CCache *cache, const uint8_t *data, size_t size) {
#if defined(FUZZ_FILE_CACHE)
    (void)cache;
    FILE *f = std::fopen(cache->name, "wb");
    check(f != nullptr);
    if (size > 0) check(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);
#else
    check(cache->ops.open(cache, K5CC_OPEN_CREATE) == 0);
    check(cache->ops.seek(cache, 0, K5CC_SEEK_SET) == 0);
    if (size > 0) check(cache->ops.write(cache, static_cast<uint32_t>(size), data) == 0);
    check(ccache::cutStorage(cache, static_cast<uint32_t>(size)) == 0);
    cache->ops.close_storage(cache);
#endif
}

Principal *principal(const char *realm, const char *name) {
    Principal *p = nullptr;
    k5BuildPrincipal(&p, static_cast<int32_t>(std::strlen(realm)), realm, name, nullptr);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/kavtec-fuzz-ccache-XXXXXX";
    check(mkdtemp(pattern) != nullptr);
    workDir = pattern;
    setenv("XDG_RUNTIME_DIR", workDir.c_str(), 1);
    std::atexit([] {
        shmCachesDetach();
        std::error_code ignored;
        std::filesystem::remove_all(workDir, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20) return 0;
#if defined(FUZZ_FILE_CACHE)
    const std::string name = workDir + "/fuzz.cch";
    const int32_t type = K5_CACHE_FILE;
#else
    const std::string name = "fuzz";
    const int32_t type = K5_CACHE_MEMORY;
#endif
    CCache *cache = nullptr;
    check(ccache::makeHandle(name, type, 0x0502, &cache) == 0);
    fill(cache, data, size);

    Principal *owner = nullptr;
    const int32_t principalRc = k5ccGetPrincipal(cache, &owner);
    check(allowed(principalRc));
    check((principalRc == 0) == (owner != nullptr));
    k5FreePrincipal(owner);

    K5CCCursor cursor = 0;
    int32_t rc = k5ccStartSeqGet(cache, &cursor);
    check(allowed(rc));
    int readable = 0;
    while (rc == 0) {
        Creds c;
        rc = k5ccNextCred(cache, &cursor, &c);
        check(allowed(rc));
        k5FreeCredContents(&c);
        if (rc == 0) ++readable;
    }

    // A store into a cache whose principal reads lands as its last
    // credential, and every credential that could be read before still is.
    Creds mine;
    std::memset(&mine, 0, sizeof mine);
    mine.client = principal("R", "alice");
    mine.server = principal("R", "fuzz-marker");
    uint8_t ticket[3] = {1, 2, 3};
    mine.ticket = {3, ticket};
    const int32_t storeRc = k5ccStoreCred(cache, &mine);
    if (principalRc == 0) {
        check(storeRc == 0);
        Creds last, next;
        std::memset(&last, 0, sizeof last);
        check(k5ccStartSeqGet(cache, &cursor) == 0);
        int after = 0;
        while (k5ccNextCred(cache, &cursor, &next) == 0) {
            k5FreeCredContents(&last);
            last = next;
            ++after;
        }
        check(k5PrincipalCompare(last.server, mine.server) == 1);
        check(after == readable + 1);
        k5FreeCredContents(&last);
    }
    mine.ticket = {0, nullptr};
    k5FreeCredContents(&mine);
    k5ccDestroy(cache);
    k5ccClose(&cache);
    return 0;
}
