// The two password-server protocols: the CHANGEPW exchange ("V5CPWS01":
// sendauth on TCP, then the command and the new password in private
// messages) and the kpasswd protocol (RFC 3244, version 1: the AP-REQ and a
// private message with the new password in one request, UDP first).
#include "krb5/admin/password_change.h"
#include "krb5/net/resolve.h"
#include "krb5/context/context.h"

#include "krb5/net/net.h"
#include "krb5/proto/seal.h"

#include <kavtec/kvkrb5.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace kavtec::krb5::admin {

namespace {

constexpr int32_t kBadAcknowledgement = K5_E_PW_BAD_ACK; // the server's answer is malformed
constexpr int32_t kBadApplicationCode = K5_E_PW_BAD_APP_CODE; // an answer of another protocol version
constexpr int32_t kTimedOut = K5_SOCK_ETIMEDOUT;
constexpr int32_t kResponseTooBig = K5_KRB_ERR_RESPONSE_TOO_BIG; // KRB-ERROR: ask again over TCP

// Bytes that held a password: wiped when released.
struct SecretBytes {
    std::vector<uint8_t> bytes;
    ~SecretBytes() { proto::wipe(bytes.data(), bytes.size()); }
    void put32(uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(v >> shift));
    }
    void put16(uint32_t v)
    {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    void put(std::span<const uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    Buffer view() { return Buffer{int32_t(bytes.size()), bytes.data()}; }
};

// A Buffer record filled by the library (data from its allocator); wiped
// and released with the holder.
struct LibraryBytes {
    Buffer b{};
    ~LibraryBytes()
    {
        proto::wipe(b.data, b.data && b.length > 0 ? size_t(b.length) : 0);
        k5Free(b.data);
    }
};

uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t get16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

uint16_t servicePort(const char *name, const char *protocol, uint16_t fallback)
{
    const servent *s = ::getservbyname(name, protocol);
    return s ? ntohs(uint16_t(s->s_port)) : fallback;
}

// A socket connected to the password server, bound to any local address.
// Stream connections are given the exchange's time-out to come up.
int32_t connectTo(PasswordChange &change, int type)
{
    if (change.socket >= 0) {
        ::close(change.socket);
        change.socket = -1;
    }
    net::NetAddress server;
    server.family = change.remote.addrtype == 24 ? AF_INET6 : AF_INET;
    if (server.family == AF_INET6)
        std::memcpy(server.v6.data(), change.remoteBytes, 16);
    else
        std::memcpy(&server.v4, change.remoteBytes, 4);
    const int fd = ::socket(server.family, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return net::winsockError(errno);
    change.socket = fd;
    sockaddr_storage any{}, to{};
    const socklen_t length = net::socketAddress(server, change.remotePort, to);
    net::socketAddress(net::NetAddress{server.family}, 0, any);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&any), length) != 0)
        return net::winsockError(errno);
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr *>(&to), length);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready = 0;
        do
            ready = ::poll(&p, 1, net::streamMillisecondsLeft(net::kdcTimeoutSeconds() * 1000));
        while (ready < 0 && errno == EINTR);
        if (ready == 0)
            return kTimedOut;
        int error = 0;
        socklen_t errorLength = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength);
        rc = error ? -1 : 0;
        errno = error;
    }
    if (rc != 0)
        return net::winsockError(errno);
    ::fcntl(fd, F_SETFL, flags);
    return 0;
}

// This end's address on the connected socket (the sender of our messages
// when the host's address list gave none).
void useSocketAddress(PasswordChange &change)
{
    sockaddr_storage self{};
    socklen_t length = sizeof self;
    if (::getsockname(change.socket, reinterpret_cast<sockaddr *>(&self), &length) != 0)
        return;
    if (self.ss_family == AF_INET) {
        std::memcpy(change.localBytes, &reinterpret_cast<const sockaddr_in &>(self).sin_addr, 4);
        change.local = Address{2, 4, change.localBytes};
    } else if (self.ss_family == AF_INET6) {
        std::memcpy(change.localBytes, &reinterpret_cast<const sockaddr_in6 &>(self).sin6_addr, 16);
        change.local = Address{24, 16, change.localBytes};
    }
}

int32_t startAuthContext(PasswordChange &change)
{
    if (int32_t rc = k5AuthCtxInit(change.copy); rc != 0)
        return rc;
    change.copy->auth_ctx->flags |= K5_AUTHCTX_DO_SEQUENCE | K5_AUTHCTX_RET_SEQUENCE;
    return 0;
}

int32_t serviceTicket(PasswordChange &change)
{
    Creds in{};
    in.client = change.client;
    in.server = change.server;
    return k5GetCredentials(change.copy, 0, change.cache, &in, &change.creds);
}

// ---- "V5CPWS01" ------------------------------------------------------------

int32_t sendPrivate(PasswordChange &change, std::span<const uint8_t> data, int32_t etype, int32_t seq)
{
    Buffer plain{int32_t(data.size()), const_cast<uint8_t *>(data.data())};
    LibraryBytes sealed;
    if (int32_t rc = k5MkPriv(K5_PRIV_VERSION, &plain, etype, &change.creds->keyblock, &change.local,
                              &change.remote, seq, K5_PRIV_NO_TIMESTAMP | K5_PRIV_SEQUENCE, nullptr, nullptr,
                              &sealed.b);
        rc != 0)
        return rc;
    return k5osWriteMessage(change.socket, &sealed.b);
}

// The server's answer: 8 zero bytes, or a refusal whose text is the count
// at offset 8 of bytes from offset 12 (bounded by what is there).
} // namespace

int32_t readV5cpwsReply(PasswordChange &change, const Buffer &answer)
{
    const uint8_t *p = answer.data;
    const size_t n = answer.data ? size_t(answer.length) : 0;
    if (n == 8 && std::all_of(p, p + 8, [](uint8_t b) { return b == 0; }))
        return 0;
    if (n >= 12) {
        const size_t count = std::min<size_t>(get32(p + 8), n - 12);
        change.serverText.assign(reinterpret_cast<const char *>(p + 12), count);
    }
    return kNotChanged;
}

namespace {

// ---- kpasswd -------------------------------------------------------------------

constexpr uint16_t kKpasswdVersion = 1;

// The meaning of a kpasswd result code (RFC 3244 section 2, and the
// initial-ticket code of RFC 3244's successors).
std::string resultMeaning(uint16_t code)
{
    switch (code) {
    case 1: return "the request was malformed";
    case 2: return "the password server failed (hard error)";
    case 3: return "the password server could not authenticate the request";
    case 4: return "the new password was refused (soft error)";
    case 5: return "access denied";
    case 6: return "the password server does not speak this protocol version";
    case 7: return "the password server wants a ticket from an initial exchange";
    default: return "the password server refused the change (result code " + std::to_string(code) + ")";
    }
}

// Days, hours or minutes of a span in 100-nanosecond units, for a text.
std::string spanText(uint64_t units)
{
    const uint64_t minutes = units / 600000000ull;
    auto plural = [](uint64_t n, const char *unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    if (minutes >= 1440 && minutes % 1440 == 0)
        return plural(minutes / 1440, "day");
    if (minutes >= 60 && minutes % 60 == 0)
        return plural(minutes / 60, "hour");
    return plural(minutes, "minute");
}

} // namespace

std::string policyText(std::span<const uint8_t> block)
{
    // The domain's password policy as a domain controller sends it with a
    // soft error: two zero bytes, then (big-endian) the minimum length, the
    // history length, the property flags (bit 0: complexity) and the
    // maximum and minimum ages in 100-nanosecond units.
    if (block.size() != 30 || block[0] != 0 || block[1] != 0)
        return {};
    auto u32 = [&](size_t at) { return get32(block.data() + at); };
    auto u64 = [&](size_t at) { return uint64_t(u32(at)) << 32 | u32(at + 4); };
    const uint32_t minLength = u32(2), history = u32(6), properties = u32(10);
    const uint64_t minAge = u64(22);
    std::string text = "the password does not meet the domain's password policy";
    std::string rules;
    auto add = [&](const std::string &rule) { rules += (rules.empty() ? "" : "; ") + rule; };
    if (properties & 1)
        add("it must contain characters of three of these kinds: capitals, small letters, digits, symbols, and "
            "no part of the user's name");
    if (minLength)
        add("it must be at least " + std::to_string(minLength) + " characters long");
    if (history)
        add("it must differ from the last " + std::to_string(history) + " passwords");
    if (minAge)
        add("it can be changed only once in " + spanText(minAge));
    return rules.empty() ? text : text + ": " + rules;
}

namespace {

// The text shown for a kpasswd refusal: the code's meaning and what the
// server said (AD's policy block in words).
std::string refusalText(uint16_t code, std::span<const uint8_t> serverData)
{
    std::string text = resultMeaning(code);
    std::string said = code == 4 ? policyText(serverData) : std::string();
    if (said.empty() && !serverData.empty())
        said.assign(reinterpret_cast<const char *>(serverData.data()), serverData.size());
    while (!said.empty() && (said.back() == '\0' || said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    if (!said.empty())
        text += ": " + said;
    return text;
}

// One request: message length, version 1, AP-REQ length, AP-REQ, then the
// KRB-PRIV holding the new password.
int32_t kpasswdRequest(PasswordChange &change, std::span<const uint8_t> newPassword, SecretBytes &request)
{
    if (int32_t rc = startAuthContext(change); rc != 0)
        return rc;
    // A fresh random sub-key of the session key's type goes in the
    // authenticator and seals the new password: the password servers of
    // domain controllers take the change's key from it and refuse a
    // request without one.
    AuthCtx &auth = *change.copy->auth_ctx;
    if (int32_t rc = proto::randomKeyFrom(&change.creds->keyblock, &auth.local_subkey); rc != 0)
        return rc;
    LibraryBytes apReq;
    if (int32_t rc = k5MkReqExtended(change.copy, K5_AP_OPTS_MUTUAL_REQUIRED, nullptr, change.creds, &apReq.b);
        rc != 0)
        return rc;
    kvKeyblockFree(change.requestSubkey);
    change.requestSubkey = nullptr;
    if (kvKeyblockCopy(auth.local_subkey, &change.requestSubkey) != 0)
        return K5_E_NO_MEMORY;
    const Keyblock &key = *auth.local_subkey;
    Buffer plain{int32_t(newPassword.size()), const_cast<uint8_t *>(newPassword.data())};
    LibraryBytes priv;
    if (int32_t rc = k5MkPriv(K5_PRIV_VERSION, &plain, key.keytype, &key, &change.local, nullptr,
                              auth.local_seq_number, K5_PRIV_NO_TIMESTAMP | K5_PRIV_SEQUENCE, nullptr, nullptr,
                              &priv.b);
        rc != 0)
        return rc;
    const size_t total = 6 + size_t(apReq.b.length) + size_t(priv.b.length);
    if (total > 0xffff)
        return K5_E_INVALID_ARGUMENT;
    request.put16(uint32_t(total));
    request.put16(kKpasswdVersion);
    request.put16(uint32_t(apReq.b.length));
    request.put({apReq.b.data, size_t(apReq.b.length)});
    request.put({priv.b.data, size_t(priv.b.length)});
    return 0;
}

} // namespace

int32_t readKpasswdReply(PasswordChange &change, std::span<const uint8_t> reply, bool *tooBig)
{
    if (reply.size() < 6 || get16(reply.data()) != reply.size())
        return kBadAcknowledgement;
    const uint16_t version = get16(reply.data() + 2);
    const size_t apLength = get16(reply.data() + 4);
    if (6 + apLength > reply.size())
        return kBadAcknowledgement;
    const Buffer rest{int32_t(reply.size() - 6 - apLength), const_cast<uint8_t *>(reply.data() + 6 + apLength)};
    if (apLength == 0) {
        // No AP-REP: the rest is a KRB-ERROR from the server. Its e-data,
        // when there is any, is the kpasswd result (code and text), which
        // is what the error means; its error code is then that result code
        // again, not a KDC error.
        KrbError *error = nullptr;
        if (k5RdError(&rest, &error) != 0)
            return kBadAcknowledgement;
        const int32_t code = error->error;
        const std::span<const uint8_t> eData(error->e_data.data,
                                             error->e_data.data ? size_t(std::max(error->e_data.length, 0)) : 0);
        const std::string text = error->text.length > 0 && error->text.data
                                     ? std::string(reinterpret_cast<const char *>(error->text.data),
                                                   size_t(error->text.length))
                                     : std::string();
        int32_t rc = 0;
        if (code == kResponseTooBig) {
            *tooBig = true;
            rc = code;
        } else if (eData.size() >= 2 && get16(eData.data()) != 0) {
            const uint16_t result = get16(eData.data());
            change.serverText = refusalText(result, eData.subspan(2));
            if (eData.size() == 2 && !text.empty())
                change.serverText += ": " + text;
            rc = kNotChanged;
        } else {
            change.serverText = text;
            rc = code > 0 && code <= 61 ? code : kBadAcknowledgement;
        }
        k5FreeError(error);
        return rc;
    }
    if (version != kKpasswdVersion)
        return kBadApplicationCode;
    const Buffer apRep{int32_t(apLength), const_cast<uint8_t *>(reply.data() + 6)};
    k5FreeApRepEncPart(change.apRep);
    change.apRep = nullptr;
    if (int32_t rc = k5RdRep(&apRep, &change.creds->keyblock, &change.apRep); rc != 0)
        return rc;
    // The answer is sealed with the server's sub-key when its AP-REP sent
    // one, else with the sub-key of the request (servers of either kind
    // exist); a server that keeps to the session key is still understood.
    const int32_t flags = K5_PRIV_NO_TIMESTAMP | (change.apRep->seq_number != 0 ? K5_PRIV_SEQUENCE : 0);
    const Keyblock *keys[] = {change.apRep->subkey, change.requestSubkey, &change.creds->keyblock};
    Buffer result{};
    int32_t rc = kBadAcknowledgement;
    for (const Keyblock *key : keys) {
        if (!key)
            continue;
        rc = openServerReply(change, rest, *key, change.apRep->seq_number, flags, result);
        if (rc != K5_E_INTEGRITY_FAILED && rc != K5_E_UNSUPPORTED_ENCTYPE)
            break; // opened, or refused for what it says rather than its key
    }
    if (rc != 0)
        return rc;
    LibraryBytes owned;
    owned.b = result;
    if (result.length < 2)
        return kBadAcknowledgement;
    const uint16_t code = get16(result.data);
    if (code == 0)
        return 0;
    change.serverText = refusalText(code, {result.data + 2, size_t(result.length - 2)});
    return kNotChanged;
}

namespace {

// UDP: the request is sent again after 2, 4, 8 ... seconds until the
// exchange's deadline (the thread's stream deadline). *tooBig when the
// answer did not fit, the server asked for TCP, or the request is larger
// than the UDP preference limit (then nothing is sent).
int32_t kpasswdOverUdp(PasswordChange &change, std::span<const uint8_t> newPassword, bool *tooBig)
{
    if (int32_t rc = connectTo(change, SOCK_DGRAM); rc != 0)
        return rc;
    useSocketAddress(change);
    SecretBytes request;
    if (int32_t rc = kpasswdRequest(change, newPassword, request); rc != 0)
        return rc;
    if (request.bytes.size() > net::udpPreferenceLimit()) {
        *tooBig = true;
        return kBadAcknowledgement;
    }
    std::vector<uint8_t> reply(65536);
    constexpr int kForever = 1 << 30;
    for (int wait = 2000; !net::streamDeadlinePassed(); wait *= 2) {
        if (::send(change.socket, request.bytes.data(), request.bytes.size(), 0) < 0)
            return net::winsockError(errno);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            const int bound = std::min(int(std::max<int64_t>(left.count(), 0)), net::streamMillisecondsLeft(kForever));
            if (bound <= 0)
                break;
            pollfd p{change.socket, POLLIN, 0};
            const int ready = ::poll(&p, 1, bound);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return net::kSelectError;
            if (ready == 0)
                continue; // the loop's bound ends the wait
            const ssize_t got = ::recv(change.socket, reply.data(), reply.size(), MSG_TRUNC);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return net::winsockError(errno);
            }
            if (size_t(got) > reply.size()) {
                *tooBig = true;
                return kBadAcknowledgement;
            }
            return readKpasswdReply(change, {reply.data(), size_t(got)}, tooBig);
        }
    }
    return kTimedOut;
}

int32_t kpasswdOverTcp(PasswordChange &change, std::span<const uint8_t> newPassword)
{
    if (int32_t rc = connectTo(change, SOCK_STREAM); rc != 0)
        return rc;
    useSocketAddress(change);
    SecretBytes request;
    if (int32_t rc = kpasswdRequest(change, newPassword, request); rc != 0)
        return rc;
    const Buffer message = request.view();
    if (int32_t rc = k5osWriteMessage(change.socket, &message); rc != 0)
        return rc;
    Buffer *answer = nullptr;
    if (int32_t rc = k5osReadMessage(change.socket, &answer); rc != 0)
        return rc;
    bool tooBig = false;
    const int32_t rc = readKpasswdReply(change, {answer->data, size_t(answer->length)}, &tooBig);
    k5FreeBuffer(answer);
    return rc;
}

} // namespace

int32_t changeWithV5cpws(PasswordChange &change, std::span<const uint8_t> oldPassword,
                         std::span<const uint8_t> newPassword)
{
    if (int32_t rc = startAuthContext(change); rc != 0)
        return rc;
    if (int32_t rc = findAdminServer(change, servicePort("kerberos-adm", "tcp", 749)); rc != 0)
        return rc;
    // One deadline over the whole exchange with the server.
    net::StreamDeadline bound(std::chrono::steady_clock::now() + std::chrono::seconds(net::kdcTimeoutSeconds()));
    if (int32_t rc = connectTo(change, SOCK_STREAM); rc != 0)
        return rc;
    if (!change.local.contents)
        useSocketAddress(change);

    static const char kApplication[] = "V5CPWS01";
    const Buffer appData{8, reinterpret_cast<uint8_t *>(const_cast<char *>(kApplication))};
    int32_t seqOut = 0;
    int32_t socket = change.socket;
    if (int32_t rc = k5SendAuth(change.copy, &socket, kApplication, change.client, change.server,
                                K5_AP_OPTS_MUTUAL_REQUIRED, &appData, nullptr, change.cache, &seqOut, &change.apRep,
                                nullptr);
        rc != 0)
        return rc;
    if (int32_t rc = serviceTicket(change); rc != 0)
        return rc;

    SecretBytes command;
    command.put32(3);
    command.put32(8);
    command.put({reinterpret_cast<const uint8_t *>("CHANGEPW"), 8});
    command.put32(uint32_t(oldPassword.size()));
    command.put(oldPassword);
    command.put32(uint32_t(newPassword.size()));
    command.put(newPassword);
    const int32_t seq = change.copy->auth_ctx->local_seq_number;
    const int32_t etype = change.creds->keyblock.keytype; // what servers open it with
    if (int32_t rc = sendPrivate(change, command.bytes, etype, seq); rc != 0)
        return rc;
    const size_t untilNul = size_t(std::find(newPassword.begin(), newPassword.end(), uint8_t(0)) - newPassword.begin());
    if (int32_t rc = sendPrivate(change, newPassword.first(untilNul), etype, seq); rc != 0)
        return rc;

    Buffer *raw = nullptr;
    if (int32_t rc = k5osReadMessage(change.socket, &raw); rc != 0)
        return rc;
    Buffer answer{};
    int32_t rc = openServerReply(change, *raw, change.creds->keyblock, change.apRep->seq_number,
                                 K5_PRIV_NO_TIMESTAMP | K5_PRIV_SEQUENCE, answer);
    k5FreeBuffer(raw);
    if (rc != 0)
        return rc;
    LibraryBytes owned;
    owned.b = answer;
    return readV5cpwsReply(change, answer);
}

int32_t changeWithKpasswd(PasswordChange &change, std::span<const uint8_t> newPassword)
{
    if (int32_t rc = findAdminServer(change, servicePort("kpasswd", "udp", 464)); rc != 0)
        return rc;
    if (int32_t rc = serviceTicket(change); rc != 0)
        return rc;
    // One deadline over the exchange with the server, its move to TCP
    // included: neither a dripping server nor an unauthenticated error 52
    // makes the change last longer than the time-out.
    net::StreamDeadline bound(std::chrono::steady_clock::now() + std::chrono::seconds(net::kdcTimeoutSeconds()));
    bool tooBig = false;
    const int32_t rc = kpasswdOverUdp(change, newPassword, &tooBig);
    if (!tooBig)
        return rc;
    change.serverText.clear();
    return kpasswdOverTcp(change, newPassword);
}

} // namespace kavtec::krb5::admin
