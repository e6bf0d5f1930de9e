// The exchange with a realm's KDCs: each KDC in turn, a wait that doubles
// every round, the first datagram that comes back from a KDC that was asked
// is the reply. Over TCP instead, to the same KDC: a request the KDC
// answered with "response too big" (52), every request to a KDC entry that
// names TCP, and first of all a request larger than the UDP preference
// limit. A TCP exchange is bounded by its KDC's turn and the whole exchange
// ends when the rounds would have ended: an unauthenticated 52 can make the
// client try TCP but never wait longer than a silent KDC would have.
#include "krb5/net/config_view.h"
#include "krb5/net/net.h"
#include "krb5/net/resolve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

extern "C" int32_t k5osLocalAddr(Address ***out) noexcept;

namespace kavtec::krb5::net {

namespace {

constexpr int kDefaultTimeout = 30;
constexpr uint32_t kReplyCapacity = 8192;

// One datagram socket per KDC, connected to it: the kernel then hands this
// socket only datagrams from that KDC's address and port, so a datagram
// from anywhere else never decides the exchange, and a KDC whose port
// answers "unreachable" shows as an error on its socket at once.
class KdcSocket {
public:
    KdcSocket() = default;
    ~KdcSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    KdcSocket(const KdcSocket &) = delete;
    KdcSocket &operator=(const KdcSocket &) = delete;
    KdcSocket(KdcSocket &&other) noexcept : fd_(other.fd_), failed_(other.failed_) { other.fd_ = -1; }

    // Creates, binds and connects the socket on first use; false when that
    // fails or the KDC has failed.
    bool ready(const Destination &d)
    {
        if (fd_ >= 0)
            return true;
        if (failed_)
            return false;
        sockaddr_storage to{}, any{};
        const socklen_t length = socketAddress(destinationAddress(d), d.port, to);
        socketAddress(NetAddress{d.family}, 0, any);
        fd_ = ::socket(d.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&any), length) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr *>(&to), length) != 0)
            fail();
        return fd_ >= 0;
    }
    // The KDC refused or cannot be reached: it is left out from now on.
    void fail()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        failed_ = true;
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool failed_ = false;
};

// The errors a connected datagram socket reports for an ICMP message about
// its peer: that KDC cannot answer.
bool kdcUnreachable(int error)
{
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN;
}

enum class Wait { Readable, TimedOut, Failed };

// Waits up to seconds (never past exchangeEnd) for one of the KDC sockets that have been sent to
// (sockets[0..count)) to become readable or report an error; the last one
// is the KDC of this turn. An interrupted wait goes on with the time that
// is left. The time left is rounded up to whole milliseconds and a wait
// that ends early goes on, so a round is never cut short of its full
// length. A socket that reports an error is failed and left out; when it
// is this turn's, the wait ends at once as a time-out.
Wait waitReadable(std::vector<KdcSocket> &sockets, size_t count, int seconds, Deadline exchangeEnd, size_t &readable)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = std::min(exchangeEnd, clock::now() + std::chrono::seconds(seconds));
    std::vector<pollfd> polled;
    std::vector<size_t> which;
    for (;;) {
        polled.clear();
        which.clear();
        for (size_t i = 0; i < count; ++i)
            if (sockets[i].fd() >= 0) {
                polled.push_back({sockets[i].fd(), POLLIN, 0});
                which.push_back(i);
            }
        if (which.empty() || which.back() != count - 1)
            return Wait::TimedOut; // this turn's KDC has failed
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        int rc = ::poll(polled.data(), nfds_t(polled.size()), left > 0 ? int(left) : 0);
        if (rc < 0) {
            if (errno != EINTR)
                return Wait::Failed;
            continue;
        }
        for (size_t k = 0; k < polled.size(); ++k) {
            if (polled[k].revents & POLLERR) {
                int error = 0;
                socklen_t n = sizeof error;
                ::getsockopt(polled[k].fd, SOL_SOCKET, SO_ERROR, &error, &n);
                sockets[which[k]].fail();
                continue;
            }
            if (polled[k].revents & POLLIN) {
                readable = which[k];
                return Wait::Readable;
            }
        }
        if (rc == 0 && clock::now() >= deadline)
            return Wait::TimedOut;
    }
}

} // namespace

int kdcTimeoutSeconds()
{
    int t = configuredKdcTimeout();
    return t > 0 ? t : kDefaultTimeout;
}

int32_t sendToKdc(const Buffer &request, std::string_view realm, Buffer **reply)
{
    if (!reply || !request.data || request.length <= 0)
        return kInvalidArgument;
    *reply = nullptr;
    std::vector<Destination> destinations;
    // A realm whose KDC names all fail to resolve has no destination: the
    // rounds below send nothing and end with 173.
    if (int32_t rc = kdcDestinations(realm, destinations); rc != 0)
        return rc;

    // The local addresses decide the family of the local socket; only IPv4
    // is in use, but their lookup failing still ends the exchange.
    Address **local = nullptr;
    if (int32_t rc = k5osLocalAddr(&local); rc != 0)
        return rc;
    k5FreeAddresses(local);

    // The datagram lands in a work buffer of the full capacity; the reply
    // handed out is allocated to its size.
    std::vector<uint8_t> buffer(kReplyCapacity);

    std::vector<KdcSocket> sockets(destinations.size());
    const int timeout = kdcTimeoutSeconds();
    // Waits of 2, 4, 8 ... seconds while below the time-out; a time-out of
    // 2 seconds or less still makes one round, of that length.
    const int firstWait = timeout < 2 ? timeout : 2;
    int schedule = 0;
    for (int wait = firstWait; wait < timeout || wait == firstWait; wait *= 2)
        schedule += wait;
    const Deadline deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(schedule) * std::max<size_t>(destinations.size(), 1);

    // A TCP exchange takes at most the wait of its KDC's turn (and never
    // goes past the deadline), as a silent KDC would; each KDC is tried
    // over TCP at most once a round.
    std::vector<bool> tcpTried;
    const bool large = uint32_t(request.length) > udpPreferenceLimit();
    int turn = firstWait;
    auto overTcp = [&](size_t i) {
        tcpTried[i] = true;
        const Deadline bound = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(turn));
        Buffer *answer = nullptr;
        if (streamExchange(destinations[i], request, bound, &answer) != 0 || !answer)
            return false;
        *reply = answer;
        return true;
    };

    for (int wait = firstWait; wait < timeout || wait == firstWait; wait *= 2) {
        turn = wait;
        tcpTried.assign(destinations.size(), false);
        for (size_t i = 0; i < destinations.size(); ++i) {
            if (!socketsStarted())
                continue;
            if (destinations[i].tcpOnly) {
                if (!tcpTried[i] && overTcp(i))
                    return 0;
                continue;
            }
            if (large && !tcpTried[i] && overTcp(i))
                return 0;
            KdcSocket &socket = sockets[i];
            if (!socket.ready(destinations[i]))
                continue;
            if (::send(socket.fd(), request.data, size_t(request.length), 0) != request.length) {
                if (kdcUnreachable(errno))
                    socket.fail();
                continue;
            }
            size_t from = 0;
            Wait w = waitReadable(sockets, i + 1, wait, deadline, from);
            if (w == Wait::Failed)
                return kSelectError;
            if (w == Wait::TimedOut)
                continue;
            // MSG_TRUNC reports the datagram's real size, so that a reply
            // cut to the buffer is refused rather than decoded.
            ssize_t got = ::recv(sockets[from].fd(), buffer.data(), kReplyCapacity, MSG_TRUNC);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && kdcUnreachable(errno)) {
                sockets[from].fail();
                continue;
            }
            if (got < 0 || size_t(got) > kReplyCapacity)
                return kSelectError;
            if (isResponseTooBig(buffer.data(), size_t(got))) {
                // The same request to the same KDC over TCP; when that fails
                // the error is no reply, and the rounds go on.
                if (!tcpTried[from] && overTcp(from))
                    return 0;
                continue;
            }
            Buffer *answer = nullptr;
            if (k5NewBuffer(int32_t(got), &answer) != 0)
                return kNoMemory;
            if (got > 0)
                std::memcpy(answer->data, buffer.data(), size_t(got));
            *reply = answer;
            return 0;
        }
    }
    return kKdcUnreachable;
}

} // namespace kavtec::krb5::net
