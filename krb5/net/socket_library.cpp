// Socket start-up and the Winsock numbering of socket errors. BSD sockets
// need no loading, so the binding is a flag raised at process attach and
// lowered at detach; the numbering keeps the codes the message table and
// callers know.
#include "krb5/net/net.h"


#include <kavtec/kvkrb5_status.h>

#include <netdb.h>

#include <atomic>
#include <cerrno>

namespace kavtec::krb5 {

namespace {
std::atomic<bool> g_started{false};
}

int32_t netStartup()
{
    g_started = true;
    return 0;
}

void netCleanup() { g_started = false; }

namespace net {

bool socketsStarted() { return g_started; }

int32_t winsockError(int e)
{
    switch (e) {
    case EINTR: return K5_SOCK_EINTR;
    case EBADF: return K5_SOCK_EBADF;
    case EACCES: return K5_SOCK_EACCES;
    case EFAULT: return K5_SOCK_EFAULT;
    case EINVAL: return K5_SOCK_EINVAL;
    case EMFILE: return K5_SOCK_EMFILE;
    case EWOULDBLOCK: return K5_SOCK_EWOULDBLOCK;
    case EINPROGRESS: return K5_SOCK_EINPROGRESS;
    case EALREADY: return K5_SOCK_EALREADY;
    case ENOTSOCK: return K5_SOCK_ENOTSOCK;
    case EDESTADDRREQ: return K5_SOCK_EDESTADDRREQ;
    case EMSGSIZE: return K5_SOCK_EMSGSIZE;
    case EPROTOTYPE: return K5_SOCK_EPROTOTYPE;
    case ENOPROTOOPT: return K5_SOCK_ENOPROTOOPT;
    case EPROTONOSUPPORT: return K5_SOCK_EPROTONOSUPPORT;
    case EOPNOTSUPP: return K5_SOCK_EOPNOTSUPP;
    case EAFNOSUPPORT: return K5_SOCK_EAFNOSUPPORT;
    case EADDRINUSE: return K5_SOCK_EADDRINUSE;
    case EADDRNOTAVAIL: return K5_SOCK_EADDRNOTAVAIL;
    case ENETDOWN: return K5_SOCK_ENETDOWN;
    case ENETUNREACH: return K5_SOCK_ENETUNREACH;
    case ENETRESET: return K5_SOCK_ENETRESET;
    case ECONNABORTED: return K5_SOCK_ECONNABORTED;
    case ECONNRESET: return K5_SOCK_ECONNRESET;
    case ENOBUFS: return K5_SOCK_ENOBUFS;
    case EISCONN: return K5_SOCK_EISCONN;
    case ENOTCONN: return K5_SOCK_ENOTCONN;
    case ESHUTDOWN: return K5_SOCK_ESHUTDOWN;
    case ETIMEDOUT: return K5_SOCK_ETIMEDOUT;
    case ECONNREFUSED: return K5_SOCK_ECONNREFUSED;
    case EHOSTDOWN: return K5_SOCK_EHOSTDOWN;
    case EHOSTUNREACH: return K5_SOCK_EHOSTUNREACH;
    default: return K5_SOCK_BASE + (e > 0 && e < 1000 ? e : 0);
    }
}

int32_t resolverError(int gai)
{
    switch (gai) {
    case EAI_AGAIN: return K5_SOCK_TRY_AGAIN;
    case EAI_FAIL: return K5_SOCK_NO_RECOVERY;
    case EAI_NODATA: return K5_SOCK_NO_DATA;
    case EAI_SYSTEM: return winsockError(errno);
    default: return K5_SOCK_HOST_NOT_FOUND; // EAI_NONAME and the rest: host not found
    }
}

} // namespace net
} // namespace kavtec::krb5
