// The local host's addresses: its IPv4 ones as address records of type 2,
// then its IPv6 ones as records of type 24.
#include "krb5/core/export_guard.h"
#include "krb5/net/net.h"
#include "krb5/net/resolve.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>

using namespace kavtec::krb5::net;

extern "C" {

KVKRB5_API int32_t k5osLocalAddr(Address ***out) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!out)
            return kInvalidArgument;
        *out = nullptr;
        char host[1024];
        if (::gethostname(host, sizeof host) != 0)
            return winsockError(errno);
        host[sizeof host - 1] = '\0';
        std::vector<NetAddress> addresses;
        int rc = resolveHost(host, addresses);
        if (rc != 0 && addresses.empty())
            return rc == EAI_NODATA ? kNoLocalAddress : resolverError(rc);

        auto **list = static_cast<Address **>(k5Malloc(uint32_t((addresses.size() + 1) * sizeof(Address *))));
        if (!list)
            return kNoMemory;
        std::memset(list, 0, (addresses.size() + 1) * sizeof(Address *));
        for (size_t i = 0; i < addresses.size(); ++i) {
            const bool v6 = addresses[i].family == AF_INET6;
            auto *a = static_cast<Address *>(k5Malloc(sizeof(Address)));
            auto *bytes = static_cast<uint8_t *>(k5Malloc(v6 ? 16 : 4));
            if (!a || !bytes) {
                k5Free(a);
                k5Free(bytes);
                k5FreeAddresses(list);
                return kNoMemory;
            }
            a->addrtype = v6 ? 24 : 2;
            a->length = v6 ? 16 : 4;
            if (v6)
                std::memcpy(bytes, addresses[i].v6.data(), 16);
            else
                std::memcpy(bytes, &addresses[i].v4, 4);
            a->contents = bytes;
            list[i] = a;
        }
        *out = list;
        return 0;
    });
}

} // extern "C"
