// A service and host name turned into a service principal, with the
// host-to-realm mapping of the configuration.
#include "krb5/core/export_guard.h"
#include "krb5/net/config_view.h"
#include "krb5/net/net.h"
#include "krb5/net/resolve.h"

#include "krb5/core/principal_parse.h"

#include <kavtec/kvkrb5.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

namespace kavtec::krb5::net {

namespace {

constexpr size_t kMaxRealm = 259;

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string realmOfContext(Ctx *ctx)
{
    char *realm = nullptr;
    std::string text;
    if (k5CtxGetRealm(ctx, &realm) == 0 && realm)
        text = realm;
    k5Free(realm);
    return text;
}

} // namespace

std::string hostToRealm(std::string_view host, std::string_view defaultRealm)
{
    // The host's domain suffixes, longest first: for a.b.c the suffixes
    // .b.c, b.c, .c and c.
    std::vector<std::string_view> suffixes;
    for (size_t i = host.find('.'); i != std::string_view::npos; i = host.find('.', i + 1)) {
        suffixes.push_back(host.substr(i));
        suffixes.push_back(host.substr(i + 1));
    }
    std::vector<std::optional<std::string>> found(suffixes.size());
    for (const auto &[name, realm] : domainToRealmMap()) {
        if (equalNoCase(name, host))
            return realm;
        for (size_t i = 0; i < suffixes.size(); ++i)
            if (!found[i] && equalNoCase(name, suffixes[i]))
                found[i] = realm;
    }
    for (const auto &f : found)
        if (f)
            return *f;
    size_t dot = host.find('.');
    if (dot == std::string_view::npos)
        return std::string(defaultRealm);
    std::string realm(host.substr(dot + 1, kMaxRealm));
    for (char &c : realm)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return realm;
}

} // namespace kavtec::krb5::net

using namespace kavtec::krb5;
using namespace kavtec::krb5::net;

extern "C" {

KVKRB5_API int32_t k5osSNameToPrincipal(Ctx *ctx, const char *host, const char *service, int32_t name_type,
                                        Principal **out) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!out)
            return kInvalidArgument;
        *out = nullptr;
        if (name_type != 0 && name_type != 3)
            return kBadNameType;
        char *realmCheck = nullptr;
        if (int32_t rc = k5CtxGetRealm(ctx, &realmCheck); rc != 0)
            return rc; // the context's own check
        k5Free(realmCheck);

        std::string name;
        const bool localHost = host == nullptr;
        if (localHost) {
            char buffer[1024];
            if (::gethostname(buffer, sizeof buffer) != 0)
                return winsockError(errno);
            buffer[sizeof buffer - 1] = '\0';
            name = buffer;
        } else {
            name = host;
        }
        const std::string serviceName = service ? service : "host";

        if (name_type == 3) {
            in_addr dotted{};
            std::string canonical = name;
            uint32_t address = 0;
            if (::inet_pton(AF_INET, name.c_str(), &dotted) == 1) {
                address = dotted.s_addr;
            } else {
                std::vector<uint32_t> addresses;
                if (resolveIPv4(name, addresses, &canonical) != 0)
                    return kBadHostName;
                address = addresses.front();
            }
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = address;
            char reverse[NI_MAXHOST];
            if (::getnameinfo(reinterpret_cast<sockaddr *>(&sa), sizeof sa, reverse, sizeof reverse, nullptr, 0,
                              NI_NAMEREQD) == 0)
                canonical = reverse;
            else if (canonical == name && ::inet_pton(AF_INET, name.c_str(), &dotted) == 1)
                return kBadHostName; // a dotted address without a name
            name = canonical;
            for (char &c : name)
                c = char(std::tolower(static_cast<unsigned char>(c)));
        }

        const std::string defaultRealm = realmOfContext(ctx);
        const std::string realm = localHost ? defaultRealm : hostToRealm(name, defaultRealm);
        if (realm.empty())
            return kUnknownHostRealm;

        std::string_view components[] = {serviceName, name};
        Principal *principal = nullptr;
        if (int32_t rc = buildPrincipal(realm, components, &principal); rc != 0)
            return rc;
        principal->name_type = name_type;
        *out = principal;
        return 0;
    });
}

} // extern "C"
