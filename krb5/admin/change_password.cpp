// Changing the user's password on the realm's password server: an initial
// ticket for the password service with the old password, then the realm's
// password protocol to its administration server.
#include "krb5/admin/password_change.h"

#include "krb5/asn1/der.h"
#include "krb5/config/config.h"
#include "krb5/core/messages.h"
#include "krb5/core/printable.h"
#include "krb5/net/net.h"
#include "krb5/net/resolve.h"
#include "krb5/os/ui.h"
#include "krb5/proto/private_message.h"
#include "krb5/proto/seal.h"

#include <kavtec/kvkrb5.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace kavtec::krb5::admin {

namespace {

constexpr int32_t kNullPassword = K5_E_PARAMETER_MISSING;
constexpr const char *kChangeCache = "MTOV_CHANGES_PW";
constexpr int32_t kServerMessageId = K5_TEXT_PASSWORD_SERVER_SAYS;
constexpr int32_t kCaptionId = K5_TEXT_CAPTION;

enum class Protocol { V5cpws, Kpasswd, Unknown };

Protocol protocolOf(const Ctx *ctx)
{
    std::string name;
    if (ctx->realm)
        if (auto realm = config::findRealm(ctx->realm->name))
            name = realm->passwordProtocol;
    if (name.empty() || name == "V5CPWS01")
        return Protocol::V5cpws;
    if (name == "kpasswd")
        return Protocol::Kpasswd;
    return Protocol::Unknown;
}

// The server's text as it may be shown: its line breaks stay line breaks
// (indented as the first line is), every other control character (a
// terminal's escape sequences among them) and stray bytes are escaped.
std::string printable(std::string text)
{
    // A text ended by a terminator or a line break ends there.
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::string shown;
    for (size_t from = 0;;) {
        const size_t nl = text.find('\n', from);
        std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        shown += printableText(line);
        if (nl == std::string::npos)
            return shown;
        shown += "\n ";
        from = nl + 1;
    }
}

void showServerText(uint32_t owner, const std::string &serverText)
{
    try {
        std::string format = messageFor(kServerMessageId);
        std::string text;
        const size_t at = format.find("%s");
        if (at == std::string::npos)
            text = format + "\n " + printable(serverText);
        else
            text = format.substr(0, at) + "\n " + format.substr(at + 2) + printable(serverText);
        const std::string caption = messageFor(kCaptionId);
        ui::messageBox(owner, text.c_str(), caption.c_str(), K5UI_MB_OK | K5UI_MB_ICONWARNING);
    } catch (...) {
    }
}

// Step 3: the password-service ticket from the KDC with the old password.
int32_t passwordServiceTicket(PasswordChange &change, Protocol protocol, std::span<const uint8_t> oldPassword)
{
    if (int32_t rc = k5osLocalAddr(&change.localAddresses); rc != 0)
        return rc;
    if (int32_t rc = k5ParseName(change.copy, &change.client); rc != 0)
        return rc;
    const int32_t realmLength = change.client->realm_length;
    const char *realm = reinterpret_cast<const char *>(change.client->realm);
    int32_t rc = 0;
    if (protocol == Protocol::Kpasswd) {
        // The kpasswd servers' own service: kadmin/changepw@REALM.
        const std::string kadmin = config::kadminName();
        rc = k5BuildPrincipalExt(&change.server, realmLength, realm, int32_t(kadmin.size()), kadmin.c_str(), 8,
                                 "changepw", 0);
    } else {
        rc = k5BuildPrincipalExt(&change.server, realmLength, realm, 8, "changepw", realmLength, realm, 0);
    }
    if (rc != 0)
        return rc;
    if (rc = k5ccInitialize(change.copy, change.cache); rc != 0)
        return rc;
    std::vector<int32_t> paTypes;
    if (change.copy->realm)
        for (int i = 0; i < change.copy->realm->defaults.PreAuthListCount && i < 11; ++i)
            paTypes.push_back(change.copy->realm->defaults.PreAuthList[i]);
    paTypes.push_back(0);

    int32_t lifetime = 0;
    k5CtxGetOptions(change.copy, nullptr, nullptr, nullptr, &lifetime);
    Creds in{};
    in.client = change.client;
    in.server = change.server;
    in.times.endtime = k5osGetLocalTime(nullptr) + (lifetime > 0 ? lifetime : 300);
    KdcRep *reply = nullptr;
    rc = k5GetInTktWithPassword(change.copy, change.localAddresses, paTypes.data(), int32_t(oldPassword.size()),
                                reinterpret_cast<const char *>(oldPassword.data()), change.cache, &in, &reply);
    k5FreeKdcRep(reply);
    in.client = nullptr;
    in.server = nullptr;
    k5FreeCredContents(&in);
    if (rc != 0)
        return rc;
    if (change.localAddresses && change.localAddresses[0])
        change.local = *change.localAddresses[0];
    return 0;
}

} // namespace

PasswordChange::~PasswordChange()
{
    if (socket >= 0)
        ::close(socket);
    k5FreeAddresses(localAddresses);
    k5FreeApRepEncPart(apRep);
    k5FreeCreds(creds);
    kvKeyblockFree(requestSubkey);
    k5FreePrincipal(client);
    k5FreePrincipal(server);
    if (cache) {
        k5ccDestroy(cache);
        k5ccClose(&cache);
    }
    k5CtxFree(copy);
    proto::wipe(serverText.data(), serverText.size());
}

int32_t findAdminServer(PasswordChange &change, uint16_t defaultPort)
{
    const Buffer realm{change.client->realm_length, change.client->realm};
    char **names = nullptr;
    if (int32_t rc = k5osGetAdminHst(&realm, &names); rc != 0)
        return rc;
    int32_t rc = kServerNotFound;
    for (char **n = names; n && *n; ++n) {
        uint16_t port = 0;
        // A KDC entry standing in for the server may name its transport
        // ("tcp/host:port"); the password protocol picks its own.
        net::Transport transport = net::Transport::Any;
        const std::string host = net::splitHostPort(net::splitTransport(*n, &transport), &port);
        // Its first address: IPv4 when it has one, else IPv6.
        std::vector<net::NetAddress> addresses;
        if (net::resolveHost(host, addresses) != 0 || addresses.empty())
            continue;
        const net::NetAddress &a = addresses.front();
        if (a.family == AF_INET6) {
            std::memcpy(change.remoteBytes, a.v6.data(), 16);
            change.remote = Address{24, 16, change.remoteBytes};
        } else {
            std::memcpy(change.remoteBytes, &a.v4, 4);
            change.remote = Address{2, 4, change.remoteBytes};
        }
        change.remotePort = htons(port ? port : defaultPort);
        rc = 0;
        break;
    }
    for (char **n = names; n && *n; ++n)
        k5Free(*n);
    k5Free(names);
    return rc;
}

bool namesAnotherHost(const Address &sender, const Address &server)
{
    constexpr int32_t kIPv4 = 2, kDirectional = 3, kIPv6 = 24;
    if (sender.length <= 0 || !sender.contents || sender.addrtype == kDirectional)
        return false;
    if (sender.addrtype == kIPv4 || (sender.addrtype == kIPv6 && server.addrtype == kIPv6))
        return !k5CompareAddress(&sender, &server);
    if (sender.addrtype == kIPv6 && sender.length == 16) {
        // The server's IPv4 address as an IPv4-mapped IPv6 address.
        static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        return std::memcmp(sender.contents, mapped, 12) != 0 || server.length != 4 ||
               std::memcmp(sender.contents + 12, server.contents, 4) != 0;
    }
    return true;
}

int32_t openServerReply(PasswordChange &change, const Buffer &message, const Keyblock &key, int32_t seqNumber,
                        int32_t flags, Buffer &userData)
{
    userData = Buffer{};
    // The address this end of the connection has also counts as local.
    sockaddr_storage self{};
    socklen_t length = sizeof self;
    uint8_t selfBytes[16] = {};
    Address selfAddress{2, 4, selfBytes};
    bool known = change.socket >= 0 &&
                 ::getsockname(change.socket, reinterpret_cast<sockaddr *>(&self), &length) == 0;
    if (known && self.ss_family == AF_INET) {
        std::memcpy(selfBytes, &reinterpret_cast<const sockaddr_in &>(self).sin_addr, 4);
    } else if (known && self.ss_family == AF_INET6) {
        std::memcpy(selfBytes, &reinterpret_cast<const sockaddr_in6 &>(self).sin6_addr, 16);
        selfAddress = Address{24, 16, selfBytes};
    } else {
        known = false;
    }
    PrivEncPart *part = nullptr;
    if (int32_t rc = proto::rdPriv(K5_PRIV_VERSION, &message, &key, seqNumber, flags, nullptr, nullptr,
                                   known ? &selfAddress : nullptr, nullptr, &part);
        rc != 0)
        return rc;
    // A password server's answer must come from the server this change
    // connected to: an answer naming another sender is refused. Servers
    // that leave the sender out, send it empty or directional are taken.
    int32_t rc = 0;
    if (part->s_address && namesAnotherHost(*part->s_address, change.remote))
        rc = kBadAddress;
    if (rc == 0) {
        userData = part->user_data;
        part->user_data = Buffer{};
    }
    der::freePrivEncPart(part);
    return rc;
}

} // namespace kavtec::krb5::admin

using namespace kavtec::krb5;
using namespace kavtec::krb5::admin;

extern "C" {

KVKRB5_API int32_t k5amChangePassword(Ctx *ctx, uint32_t owner, int32_t old_length, const char *old_password,
                                      int32_t new_length, const char *new_password) noexcept
{
    if (!old_password || !new_password)
        return kNullPassword;
    if (old_length < 0 || new_length < 0)
        return K5_E_INVALID_ARGUMENT;
    const std::span<const uint8_t> oldPassword(reinterpret_cast<const uint8_t *>(old_password), size_t(old_length));
    const std::span<const uint8_t> newPassword(reinterpret_cast<const uint8_t *>(new_password), size_t(new_length));
    try {
        PasswordChange change;
        if (int32_t rc = k5CtxCopy(ctx, kChangeCache, K5_CACHE_MEMORY, &change.copy); rc != 0)
            return rc;
        const Protocol protocol = protocolOf(change.copy);
        if (protocol == Protocol::Unknown)
            return K5_E_PROGRAMMING_ERROR;
        if (int32_t rc = k5ccResolveInternal(change.copy, &change.cache); rc != 0)
            return rc;
        if (int32_t rc = passwordServiceTicket(change, protocol, oldPassword); rc != 0)
            return rc;
        // The kpasswd protocol carries the password up to its terminator.
        const int32_t rc = protocol == Protocol::Kpasswd
                               ? changeWithKpasswd(change, newPassword.first(strnlen(new_password, newPassword.size())))
                                                         : changeWithV5cpws(change, oldPassword, newPassword);
        if (rc == kNotChanged)
            showServerText(owner, change.serverText);
        return rc;
    } catch (const std::bad_alloc &) {
        return K5_E_NO_MEMORY;
    } catch (...) {
        return K5_E_GENERAL_FAILURE;
    }
}

} // extern "C"
