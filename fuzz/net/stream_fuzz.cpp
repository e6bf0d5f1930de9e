// k5osReadMessage over a local stream socket: the input is what the peer
// sent before closing its end. Messages are read until the reader stops;
// each one read must be as long as its prefix said, no longer than the
// largest message accepted, and within the bytes sent.
#include "krb5/net/net.h"
#include "krb5/net/net.h"

#include <kavtec/kvkrb5.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

using namespace kavtec::krb5;

namespace {
// Fits a local socket's buffer, so one write never blocks.
constexpr size_t kMaxInput = 64 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = netStartup() == 0;
    if (!started || size > kMaxInput)
        return 0;
    int fd[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0)
        abort();
    int buffer = int(2 * kMaxInput);
    ::setsockopt(fd[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (size > 0 && ::send(fd[0], data, size, MSG_NOSIGNAL) != ssize_t(size))
        abort();
    ::shutdown(fd[0], SHUT_WR);

    size_t consumed = 0;
    for (;;) {
        Buffer *message = nullptr;
        const int32_t rc = k5osReadMessage(fd[1], &message);
        if (rc != 0) {
            if (message != nullptr)
                abort();
            break;
        }
        if (message == nullptr || message->length < 0 || uint32_t(message->length) > net::kMaxStreamMessage)
            abort();
        consumed += 4 + size_t(message->length);
        if (consumed > size)
            abort();
        uint32_t prefix = 0;
        std::memcpy(&prefix, data + consumed - 4 - size_t(message->length), 4);
        if (ntohl(prefix) != uint32_t(message->length) ||
            (message->length > 0 && std::memcmp(message->data, data + consumed - size_t(message->length),
                                                size_t(message->length)) != 0))
            abort();
        k5FreeBuffer(message);
    }
    ::close(fd[0]);
    ::close(fd[1]);
    return 0;
}
