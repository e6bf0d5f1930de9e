#include "clocksync/engine/time_protocol.h"

#include "clocksync/engine/engine.h"
#include "clocksync/engine/event_report.h"
#include "clocksync/engine/messages.h"
#include "clocksync/engine/server_address.h"
#include "clocksync/engine/set_clock.h"
#include "clocksync/engine/time_packets.h"
#include "platform/clock/system_clock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavtec::lcs {

namespace {

uint32_t tickCountMs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1'000'000);
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

enum class Connect { Connected, Refused, NoSocket };

// Non-blocking connect bounded by timeoutMs; the socket is left blocking.
Connect connectWithin(Fd &s, const ServerAddress &address, int timeoutMs)
{
    s.fd = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, protocolNumber("tcp"));
    if (s.fd < 0)
        return Connect::NoSocket;
    if (::connect(s.fd, reinterpret_cast<const sockaddr *>(&address.address), address.length) != 0) {
        if (errno != EINPROGRESS)
            return Connect::Refused;
        pollfd p{s.fd, POLLOUT, 0};
        int ready;
        do
            ready = ::poll(&p, 1, timeoutMs);
        while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t length = sizeof error;
        if (ready <= 0 || ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return Connect::Refused;
    }
    return Connect::Connected;
}

} // namespace

bool TimeProtocolQuery(const std::string &name, unsigned &reason, const ExchangeOptions &options,
                       int64_t *measuredOffset)
{
    const uint32_t start = tickCountMs();
    const int timeoutMs = engineTiming().tcpTimeoutMs;
    ServerName server = splitServerName(name);
    const uint16_t port = server.port ? server.port : servicePort("time", "tcp", 37);

    Fd connection;
    bool connected = false;
    // IPv4 addresses first, as the resolver gives them, then IPv6 ones.
    for (const ServerAddress &address : resolveServer(server.host, port)) {
        Fd attempt;
        Connect outcome = connectWithin(attempt, address, timeoutMs);
        if (outcome == Connect::NoSocket) {
            if (!options.dryRun) {
                reportEvent(EVT_NO_SOCKET, EVENT_ERROR);
                clearNetworkOk();
            }
            reason = IDS_TIME_NO_CONNECT;
            return false;
        }
        if (outcome == Connect::Connected) {
            connection.fd = attempt.fd;
            attempt.fd = -1;
            connected = true;
            break;
        }
    }
    if (!connected) {
        if (!options.dryRun)
            reportEvent(EVT_NO_CONNECT, EVENT_WARNING, {name});
        reason = IDS_TIME_NO_CONNECT;
        return false;
    }

    uint8_t answer[4];
    ssize_t received = -1;
    pollfd p{connection.fd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&p, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready > 0) {
        do
            received = ::recv(connection.fd, answer, sizeof answer, MSG_DONTWAIT);
        while (received < 0 && errno == EINTR);
    }
    TimeReply reply = readTimeReply(std::span<const uint8_t>(answer, received > 0 ? size_t(received) : 0),
                                    clk::nowFileTime());
    if (reply.status == TimeReplyStatus::WrongLength) {
        if (!options.dryRun)
            reportEvent(EVT_TIME_SILENT, EVENT_WARNING, {name});
        reason = IDS_TIME_NO_RESPONSE;
        return false;
    }
    if (reply.status == TimeReplyStatus::TooEarly)
        return false;

    const uint32_t elapsedMs = tickCountMs() - start;
    const int64_t t = reply.time + int64_t(elapsedMs) * 10'000;
    if (options.dryRun) {
        if (measuredOffset)
            *measuredOffset = t - clk::nowFileTime();
        return true;
    }
    const auto permission = options.allowStep ? StepPermission::Any : StepPermission::WithinLimit;
    switch (SetClock(name, t, 0, true, permission)) {
    case SetClockResult::Set:
        return true;
    case SetClockResult::Failed:
        reason = IDS_SET_TIME_FAILED;
        return false;
    case SetClockResult::StepRefused:
        reason = IDS_STEP_REFUSED;
        return false;
    }
    return false;
}

} // namespace kavtec::lcs
