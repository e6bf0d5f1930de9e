// Reading and writing on a connected stream socket, and the framing of
// messages as a 4-byte length in network order followed by the bytes. An
// exchange may put a deadline over them (StreamDeadline): a peer that keeps
// a read alive with a byte now and then is cut off when it passes.
#include "krb5/core/export_guard.h"
#include "krb5/net/net.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kavtec::krb5::net {

namespace {

// A peer silent this long ends a read with what came and fails a write.
constexpr int kStallMs = 2000;
std::atomic<int> gStallMs{kStallMs};

thread_local bool tDeadlineSet = false;
thread_local Deadline tDeadline;

enum class Ready { Yes, Silent, Exception, Failed, TimedOut };

Ready waitFor(int fd, short events)
{
    for (;;) {
        if (streamDeadlinePassed())
            return Ready::TimedOut;
        const int stall = gStallMs.load(std::memory_order_relaxed);
        const int wait = streamMillisecondsLeft(stall);
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, wait);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || (p.revents & POLLNVAL))
            return Ready::Failed;
        if (rc == 0 && wait < stall)
            return Ready::TimedOut; // the deadline came before the stall bound
        if (rc == 0)
            return Ready::Silent;
        if (p.revents & events)
            return Ready::Yes;
        // An error or hang-up with nothing to read or write.
        return Ready::Exception;
    }
}

} // namespace

StreamDeadline::StreamDeadline(Deadline deadline) : previous_(tDeadline), hadPrevious_(tDeadlineSet)
{
    if (!tDeadlineSet || deadline < tDeadline)
        tDeadline = deadline;
    tDeadlineSet = true;
}

StreamDeadline::~StreamDeadline()
{
    tDeadline = previous_;
    tDeadlineSet = hadPrevious_;
}

int streamMillisecondsLeft(int cap)
{
    if (!tDeadlineSet)
        return cap;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(tDeadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, cap));
}

void setStreamStallForTests(int milliseconds) { gStallMs = milliseconds > 0 ? milliseconds : kStallMs; }

bool streamDeadlinePassed() { return tDeadlineSet && std::chrono::steady_clock::now() >= tDeadline; }

} // namespace kavtec::krb5::net

using namespace kavtec::krb5::net;

extern "C" {

KVKRB5_API int32_t k5osNetRead(int32_t socket, int32_t length, void *buffer, int32_t *count) noexcept
{
    if (!socketsStarted())
        return kNoSocket;
    if (!count || (length > 0 && !buffer) || length < 0)
        return kInvalidArgument;
    *count = 0;
    auto *bytes = static_cast<uint8_t *>(buffer);
    while (*count < length) {
        Ready r = waitFor(socket, POLLIN);
        if (r == Ready::TimedOut)
            return kTimedOut;
        if (r == Ready::Failed)
            return kSelectError;
        if (r == Ready::Silent)
            return 0; // a 2-second silence ends the read with what came
        if (r == Ready::Exception)
            return kConnectionAborted;
        ssize_t got = ::recv(socket, bytes + *count, size_t(length - *count), 0);
        if (got == 0)
            return *count > 0 ? 0 : kConnectionAborted;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return kReadError;
        }
        *count += int32_t(got);
    }
    return 0;
}

KVKRB5_API int32_t k5osNetWrite(int32_t socket, int32_t length, const void *buffer) noexcept
{
    if (!socketsStarted())
        return kNoSocket;
    if (length < 0 || (length > 0 && !buffer))
        return kInvalidArgument;
    auto *bytes = static_cast<const uint8_t *>(buffer);
    int32_t sent = 0;
    while (sent < length) {
        Ready r = waitFor(socket, POLLOUT);
        if (r == Ready::TimedOut)
            return kTimedOut;
        if (r == Ready::Failed)
            return kSelectError;
        if (r == Ready::Silent)
            return kWriteError; // a peer that stalls for 2 seconds: the message is not whole
        if (r == Ready::Exception)
            return kConnectionAborted;
        ssize_t n = ::send(socket, bytes + sent, size_t(length - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return kWriteError;
        sent += int32_t(n);
    }
    return 0;
}

KVKRB5_API int32_t k5osWriteMessage(int32_t socket, const Buffer *message) noexcept
{
    if (!message || message->length < 0)
        return kInvalidArgument;
    uint32_t prefix = htonl(uint32_t(message->length));
    if (int32_t rc = k5osNetWrite(socket, 4, &prefix); rc != 0)
        return rc;
    if (message->length == 0)
        return 0;
    return k5osNetWrite(socket, message->length, message->data);
}

KVKRB5_API int32_t k5osReadMessage(int32_t socket, Buffer **out) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!out)
            return kInvalidArgument;
        *out = nullptr;
        uint32_t prefix = 0;
        int32_t count = 0;
        if (int32_t rc = k5osNetRead(socket, 4, &prefix, &count); rc != 0)
            return rc;
        if (count < 4)
            return kConnectionAborted;
        uint32_t length = ntohl(prefix);
        // The length is only a claim of the peer: a claim above the largest
        // message accepted is refused before anything is read or allocated, and
        // memory grows only with the bytes that have arrived, so that a prefix
        // claiming a megabyte costs nothing until it is sent.
        if (length > kMaxStreamMessage)
            return kMessageTooLarge;
        constexpr size_t kChunk = 16 * 1024;
        uint8_t chunk[kChunk];
        std::vector<uint8_t> body;
        while (body.size() < length) {
            const size_t want = std::min<size_t>(kChunk, length - body.size());
            if (int32_t rc = k5osNetRead(socket, int32_t(want), chunk, &count); rc != 0)
                return rc;
            body.insert(body.end(), chunk, chunk + count);
            if (size_t(count) < want)
                return kConnectionAborted;
        }
        Buffer *message = nullptr;
        if (k5NewBuffer(int32_t(length), &message) != 0)
            return kNoMemory;
        if (length > 0)
            std::memcpy(message->data, body.data(), length);
        *out = message;
        return 0;
    });
}

} // extern "C"
