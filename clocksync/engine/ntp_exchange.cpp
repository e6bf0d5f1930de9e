// One NTP exchange: a socket, two slots, the request timer's thread and the
// receive loop on the run's thread. The slots, the active count and the
// tick counter are shared by both threads; one lock is held for each send
// and for each reply's processing.
#include "clocksync/engine/ntp_exchange.h"

#include "clocksync/engine/engine.h"
#include "clocksync/engine/event_report.h"
#include "clocksync/engine/messages.h"
#include "clocksync/engine/priority.h"
#include "clocksync/engine/server_address.h"
#include "clocksync/engine/set_clock.h"
#include "clocksync/engine/time_packets.h"
#include "platform/clock/system_clock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <linux/errqueue.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kavtec::lcs {

namespace {

constexpr uint32_t kTicksBetweenRequests = 10;

struct ExchangeContext {
    std::mutex lock;
    std::array<NtpPeer, 2> slots;
    int socket = -1;  // IPv4
    int socket6 = -1; // IPv6, made only when a server is asked over IPv6
    int activeCount = 0;
    uint32_t tick = 0;
    // Written when the last slot retires, so the receive loop ends at once
    // rather than at the end of its one-second wait.
    int retiredWake = -1;
};

// Lock held. Takes the slot out of the exchange, once.
void retire(ExchangeContext &c, NtpPeer &p)
{
    if (p.retired)
        return;
    p.retired = true;
    p.active = false;
    if (--c.activeCount == 0 && c.retiredWake >= 0) {
        const uint64_t one = 1;
        if (::write(c.retiredWake, &one, sizeof one) < 0) {
            // the loop still ends at its next wake-up
        }
    }
}

// Bits below the transmit timestamp's millisecond, from the system's
// generator: a reply must echo them, so that an off-path sender who saw
// one request cannot forge the answer to the next.
uint32_t timestampNoise()
{
    uint32_t noise = 0;
    if (::getrandom(&noise, sizeof noise, 0) != ssize_t(sizeof noise)) {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        noise = uint32_t(ts.tv_nsec) ^ uint32_t(::getpid()) << 16;
    }
    return noise;
}

// Lock held. A slot that has used its five requests is retired, once.
void sendRequest(ExchangeContext &c, NtpPeer &p)
{
    if (p.requestsSent >= kRequestLimit) {
        retire(c, p);
        return;
    }
    p.t1 = clk::nowFileTime();
    auto request = buildNtpRequest(p.t1, timestampNoise());
    p.transmitted = rawTimestamp(&request[40]);
    const int fd = p.serverAddress.ss_family == AF_INET6 ? c.socket6 : c.socket;
    ssize_t n = ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr *>(&p.serverAddress),
                         p.serverAddressLength);
    // A request that could not be sent counts too, so that a slot whose
    // sends keep failing is retired and the exchange ends.
    ++p.requestsSent;
    if (n == ssize_t(request.size()))
        p.nextSendTick = c.tick + kTicksBetweenRequests;
}

// The periodic request timer: a thread that ticks every period, counting
// from its start, until stopped.
class RequestTimer {
public:
    RequestTimer(ExchangeContext &context, int periodMs) : context_(context), period_(periodMs) {}
    ~RequestTimer() { stop(); }

    bool start()
    {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (...) {
            return false;
        }
        return true;
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void run()
    {
        RealTimePriority priority;
        auto next = std::chrono::steady_clock::now() + period_;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (wake_.wait_until(lock, next, [this] { return stopping_; }))
                return;
            lock.unlock();
            {
                std::lock_guard slots(context_.lock);
                ++context_.tick;
                for (auto &slot : context_.slots)
                    if (slot.active && slot.nextSendTick <= context_.tick)
                        sendRequest(context_, slot);
            }
            next += period_;
            lock.lock();
        }
    }

    ExchangeContext &context_;
    std::chrono::milliseconds period_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

// The timer device's minimum period in whole milliseconds (at least 1).
int timerMinimumMs()
{
    timespec res{};
    if (::clock_getres(CLOCK_MONOTONIC, &res) != 0)
        return 1;
    long ms = long(res.tv_sec) * 1000 + (res.tv_nsec + 999'999) / 1'000'000;
    return ms < 1 ? 1 : int(ms);
}

// Lock held. The slot of the server that sent from `from`: its address and
// its port, exactly.
NtpPeer *slotOf(ExchangeContext &c, const sockaddr_storage &from)
{
    for (auto &s : c.slots)
        if (!s.serverName.empty() && sameAddress(s.serverAddress, from))
            return &s;
    return nullptr;
}

// An ICMP error for one of our requests (port or host unreachable): that
// server fails at once instead of after five unanswered requests.
void receiveError(ExchangeContext &c, int fd)
{
    for (;;) {
        uint8_t data[64];
        char control[512];
        sockaddr_storage to{};
        iovec io{data, sizeof data};
        msghdr m{};
        m.msg_name = &to;
        m.msg_namelen = sizeof to;
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        if (::recvmsg(fd, &m, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
            return;
        bool unreachable = false;
        for (cmsghdr *h = CMSG_FIRSTHDR(&m); h; h = CMSG_NXTHDR(&m, h))
            if ((h->cmsg_level == IPPROTO_IP && h->cmsg_type == IP_RECVERR) ||
                (h->cmsg_level == IPPROTO_IPV6 && h->cmsg_type == IPV6_RECVERR)) {
                const auto *e = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(h));
                unreachable = e->ee_origin == SO_EE_ORIGIN_ICMP
                    && (e->ee_errno == ECONNREFUSED || e->ee_errno == EHOSTUNREACH || e->ee_errno == ENETUNREACH);
            }
        if (!unreachable || (to.ss_family != AF_INET && to.ss_family != AF_INET6))
            continue;
        std::lock_guard lock(c.lock);
        if (NtpPeer *slot = slotOf(c, to))
            retire(c, *slot);
    }
}

void receiveReply(ExchangeContext &c, int fd)
{
    uint8_t buffer[64];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC gives the datagram's real length, so a longer one is not
    // taken for a 48-byte reply.
    ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT,
                           reinterpret_cast<sockaddr *>(&from), &fromLength);
    const int64_t t4 = clk::nowFileTime();
    if (n != ssize_t(kNtpPacketSize) || (from.ss_family != AF_INET && from.ss_family != AF_INET6))
        return;
    auto reply = readNtpReply(std::span<const uint8_t>(buffer, kNtpPacketSize), t4);
    if (!reply)
        return;
    std::lock_guard lock(c.lock);
    NtpPeer *slot = slotOf(c, from);
    if (!slot)
        return;
    // Only the answer to the slot's last request counts: its originate
    // timestamp is that request's transmit timestamp, random bits and all.
    // Anything else (a stale answer, a forgery, junk) leaves no sample and
    // the exchange keeps waiting for the real one.
    if (reply->originateRaw != slot->transmitted || slot->transmitted == 0)
        return;
    slot->transmitted = 0; // one answer per request
    if (reply->stratum == 0) {
        // Unsynchronised, or a kiss-of-death: the server answered but its
        // time is not to be used. A kiss-of-death also asks us to stop.
        slot->stratum = 0;
        slot->referenceId = reply->referenceId;
        ++slot->validReplies;
        if (isKissOfDeath(*reply))
            retire(c, *slot);
        return;
    }
    slot->leapIndicator = reply->leapIndicator;
    slot->stratum = reply->stratum;
    slot->precision = reply->precision;
    slot->rootDelay = reply->rootDelay;
    slot->rootDispersion = reply->rootDispersion;
    slot->referenceId = reply->referenceId;
    slot->referenceTime = reply->referenceTime;
    slot->t3 = reply->transmitTime;
    slot->t2 = reply->receiveTime;
    slot->t4 = t4;
    ++slot->validReplies;
    const int64_t out = slot->t2 - slot->t1;
    const int64_t back = slot->t3 - slot->t4;
    int64_t delay = out - back;
    const int64_t offset = (out + back) / 2;
    if (delay >= 0 && delay < kMinDelay)
        delay = kMinDelay;
    recordSample(*slot, delay, offset);
    sendRequest(c, *slot);
}

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    Socket &operator=(Socket &&other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// The IPv6 socket, bound as the IPv4 one is (the NTP port when it can be,
// else an ephemeral one), IPv6 only, with ICMPv6 errors on its queue; -1.
int openSocket6(uint16_t ntpPort)
{
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, protocolNumber("udp"));
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_any;
    local.sin6_port = htons(ntpPort);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        local.sin6_port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace

NtpResult NtpExchange(const std::string &primaryName, const std::string &secondaryName,
                      const ExchangeOptions &options)
{
    NtpResult result;
    result.reason = IDS_NTP_NO_REPLY;
    auto report = [&](uint32_t id, EventType type, std::vector<EventArgument> args = {}) {
        if (!options.dryRun)
            reportEvent(id, type, args);
    };

    const uint16_t ntpPort = servicePort("ntp", "udp", 123);
    Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, protocolNumber("udp")));
    if (socket.fd() < 0) {
        report(EVT_NO_SOCKET, EVENT_ERROR);
        if (!options.dryRun)
            clearNetworkOk();
        return result;
    }
    // Requests go from the NTP port when it is free and allowed; otherwise
    // (a local NTP daemon holds it, or no privilege) from an ephemeral port:
    // servers answer to whatever port asked.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(ntpPort);
    if (::bind(socket.fd(), reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        local.sin_port = 0;
        if (::bind(socket.fd(), reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
            return result;
    }

    // Ask for ICMP errors on the queue: a closed port fails its server at once.
    const int on = 1;
    ::setsockopt(socket.fd(), IPPROTO_IP, IP_RECVERR, &on, sizeof on);

    ExchangeContext c;
    c.socket = socket.fd();
    Socket socket6(-1);
    Socket wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    c.retiredWake = wake.fd();
    const std::string *names[2] = {&primaryName, &secondaryName};
    for (int s = 0; s < 2; ++s) {
        if (names[s]->empty())
            continue;
        NtpPeer &slot = c.slots[size_t(s)];
        ServerName server = splitServerName(*names[s]);
        // The first address: IPv4 when the host has one, else IPv6.
        std::vector<ServerAddress> addresses = resolveServer(server.host, server.port ? server.port : ntpPort);
        if (addresses.empty()) {
            report(EVT_UNRESOLVED, EVENT_WARNING, {*names[s]});
            continue;
        }
        if (addresses.front().family() == AF_INET6 && c.socket6 < 0) {
            socket6 = Socket(openSocket6(ntpPort));
            c.socket6 = socket6.fd();
            if (c.socket6 < 0) {
                report(EVT_UNRESOLVED, EVENT_WARNING, {*names[s]});
                continue;
            }
        }
        slot.serverAddress = addresses.front().address;
        slot.serverAddressLength = addresses.front().length;
        slot.serverName = *names[s];
        slot.active = true;
        ++c.activeCount;
    }
    if (c.activeCount == 0) {
        result.peers = c.slots;
        return result;
    }

    {
        RealTimePriority priority;
        int minimum = timerMinimumMs();
        int period = minimum > engineTiming().tickMinimumMs ? minimum : engineTiming().tickMinimumMs;
        RequestTimer timer(c, period);
        c.tick = 0;
        if (timer.start()) {
            for (;;) {
                {
                    std::lock_guard lock(c.lock);
                    if (c.activeCount <= 0)
                        break;
                }
                // A descriptor of -1 is passed over by poll.
                pollfd p[3] = {{c.socket, POLLIN, 0}, {c.socket6, POLLIN, 0}, {c.retiredWake, POLLIN, 0}};
                int ready = ::poll(p, 3, 1000);
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready < 0)
                    break;
                for (int i = 0; i < 2; ++i) {
                    if (p[i].revents & POLLERR)
                        receiveError(c, p[i].fd);
                    if (p[i].revents & POLLIN)
                        receiveReply(c, p[i].fd);
                }
            }
        }
        timer.stop();
    }

    const uint32_t repliedBit[2] = {NTP_PRIMARY_REPLIED, NTP_SECONDARY_REPLIED};
    const uint32_t usedBit[2] = {NTP_PRIMARY_USED, NTP_SECONDARY_USED};
    for (int s = 0; s < 2; ++s) {
        NtpPeer &slot = c.slots[size_t(s)];
        ClockFilter(slot);
        if (slot.validReplies > 0) {
            result.serverBits |= repliedBit[s];
            result.reason = IDS_NTP_NOT_USED;
        } else if (!slot.serverName.empty()) {
            report(EVT_NTP_SILENT, EVENT_WARNING, {slot.serverName});
        }
    }

    int chosen = SelectPeer(c.slots);
    result.chosen = chosen;
    if (chosen >= 0 && !options.dryRun) {
        const NtpPeer &peer = c.slots[size_t(chosen)];
        const auto permission = options.allowStep ? StepPermission::Any : StepPermission::WithinLimit;
        switch (SetClock(peer.serverName, std::nullopt, peer.filterOffset, false, permission)) {
        case SetClockResult::Set:
            result.serverBits |= usedBit[chosen];
            result.clockSet = true;
            break;
        case SetClockResult::Failed:
            result.reason = IDS_SET_TIME_FAILED;
            break;
        case SetClockResult::StepRefused:
            result.reason = IDS_STEP_REFUSED;
            break;
        }
    } else if (chosen < 0 && result.reason == IDS_NTP_NOT_USED) {
        report(EVT_NTP_UNUSED, EVENT_WARNING);
    }
    result.peers = c.slots;
    return result;
}

} // namespace kavtec::lcs
