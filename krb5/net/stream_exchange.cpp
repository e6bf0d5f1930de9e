// One request and its reply over TCP, for KDCs that answer a datagram with
// "response too big", KDC entries that name TCP, requests too large for a
// datagram, and the password change's move to TCP. The whole exchange, the
// connect included, ends at one deadline.
#include "krb5/asn1/der.h"
#include "krb5/net/net.h"
#include "krb5/net/resolve.h"

#include <kavtec/kvkrb5.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

namespace kavtec::krb5::net {

namespace {

constexpr int32_t kResponseTooBig = K5_KRB_ERR_RESPONSE_TOO_BIG;

int millisecondsUntil(Deadline deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : left > 1 << 30 ? 1 << 30 : int(left);
}

} // namespace

int32_t connectStream(const Destination &d, Deadline deadline, int *out)
{
    *out = -1;
    const int fd = ::socket(d.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return winsockError(errno);
    sockaddr_storage to{};
    const socklen_t length = socketAddress(destinationAddress(d), d.port, to);
    int rc = ::connect(fd, reinterpret_cast<sockaddr *>(&to), length);
    if (rc != 0 && errno == EINPROGRESS) {
        for (;;) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, millisecondsUntil(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                ::close(fd);
                return kTimedOut;
            }
            int error = 0;
            socklen_t errorLength = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength);
            rc = error ? -1 : 0;
            errno = error;
            break;
        }
    }
    if (rc != 0) {
        const int32_t code = winsockError(errno);
        ::close(fd);
        return code;
    }
    // The stream functions wait with poll themselves; blocking calls after
    // a readiness report are what they expect.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *out = fd;
    return 0;
}

int32_t streamExchange(const Destination &d, const Buffer &request, Deadline deadline, Buffer **reply)
{
    *reply = nullptr;
    StreamDeadline bound(deadline);
    int fd = -1;
    if (int32_t rc = connectStream(d, deadline, &fd); rc != 0)
        return rc;
    int32_t rc = k5osWriteMessage(fd, &request);
    if (rc == 0)
        rc = k5osReadMessage(fd, reply);
    ::close(fd);
    return rc;
}

bool isResponseTooBig(const uint8_t *data, size_t length)
{
    const std::span<const uint8_t> bytes(data, length);
    if (!der::isKrbError(bytes))
        return false;
    KrbError *error = nullptr;
    if (der::decodeKrbError(der::Bytes(data, length), &error) != 0 || !error)
        return false;
    const bool tooBig = error->error == kResponseTooBig;
    k5FreeError(error);
    return tooBig;
}

} // namespace kavtec::krb5::net
