// The library's whole contact with the network: the socket start-up, KDC
// location, the UDP exchange with a realm's KDCs, host-to-realm mapping and
// the framing of messages on a connected stream. Exports are declared in
// kavtec/kvkrb5_proto.h; this header holds what other parts of the library
// call inside.
#pragma once

#include <kavtec/kvkrb5.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavtec::krb5::net {

// Status codes of this layer.
enum NetCode : int32_t {
    kNoMemory = K5_E_NO_MEMORY,
    kBadHostName = K5_E_BAD_HOST_NAME, // host name does not resolve
    kInvalidArgument = K5_E_INVALID_ARGUMENT,
    kConnectionAborted = K5_E_CONNECTION_ABORTED,
    kNoLocalAddress = K5_E_NO_LOCAL_ADDRESS,
    kUnknownRealm = K5_E_UNKNOWN_REALM,
    kSelectError = K5_E_SELECT,
    kKdcUnreachable = K5_E_KDC_UNREACHABLE,
    kNoSocket = K5_E_NO_SOCKET,
    kReadError = K5_E_READ,
    kWriteError = K5_E_WRITE,
    kBadNameType = K5_E_BAD_NAME_TYPE,
    kUnknownHostRealm = K5_E_UNKNOWN_HOST_REALM,
    kMessageTooLarge = K5_E_MESSAGE_TOO_LARGE, // a stream peer claims more than kMaxStreamMessage
    kTimedOut = K5_SOCK_ETIMEDOUT, // the exchange's deadline passed
};

// The largest message accepted from a stream peer (KDC, password or
// application server): far above any real Kerberos message (an AD ticket
// with a large PAC is tens of kilobytes), low enough that a claimed length
// costs nothing. A larger claim is refused at once with kMessageTooLarge.
inline constexpr uint32_t kMaxStreamMessage = 1u << 20;

// Requests larger than this go to a KDC over TCP first (the machine value
// UdpPreferenceLimit; 1465 bytes when absent or 0).
inline constexpr uint32_t kDefaultUdpPreferenceLimit = 1465;
uint32_t udpPreferenceLimit();

using Deadline = std::chrono::steady_clock::time_point;

// While one lives, the stream functions of this thread (k5osNetRead,
// k5osNetWrite and the message framing over them) end with kTimedOut once
// deadline has passed, however slowly the peer keeps sending. Scopes nest;
// the earlier deadline holds.
class StreamDeadline {
public:
    explicit StreamDeadline(Deadline deadline);
    ~StreamDeadline();
    StreamDeadline(const StreamDeadline &) = delete;
    StreamDeadline &operator=(const StreamDeadline &) = delete;

private:
    Deadline previous_;
    bool hadPrevious_;
};

// Milliseconds left before the thread's stream deadline (capped at cap), or
// cap when none is set; 0 when it has passed.
int streamMillisecondsLeft(int cap);
bool streamDeadlinePassed();

// Tests of broken peers shorten the 2-second stall bound of the stream
// functions (0 or less: back to 2 seconds).
void setStreamStallForTests(int milliseconds);

// The socket library is "bound" from process attach to detach; stream and
// KDC operations refuse to run outside that window.
bool socketsStarted();

// The error of the last socket call in the historic Winsock numbering
// (ECONNREFUSED is 10061 and so on); resolver failures (getaddrinfo codes)
// map to 11001-11004.
int32_t winsockError(int errnoValue);
int32_t resolverError(int gaiCode);

// Seconds the exchange with the KDCs may take at most: KDCTimeOut, or 30
// when the configuration leaves it out or stores 0.
int kdcTimeoutSeconds();

// One send-and-wait exchange with the KDCs of realm (counted bytes): the
// request goes to each KDC in turn with a growing wait (2, 4, 8 ... seconds
// while below the time-out) until one datagram comes back. On success
// *reply is a new buffer record holding that datagram (k5FreeBuffer).
// 171 for a realm without KDCs, 173 when no KDC answered, 172 for a socket
// wait or receive failure, 101, or the local-address lookup's code.
int32_t sendToKdc(const Buffer &request, std::string_view realm, Buffer **reply);

// The realm of a host (canonical or as given): the longest matching entry
// of the domain-to-realm map, else the upper-cased text after the first
// dot, else defaultRealm.
std::string hostToRealm(std::string_view host, std::string_view defaultRealm);

// The KDC destinations of a realm, in configuration order, each address of
// each host with its port (the host's own ":port", else the kerberos5/udp
// service, else 88). 171 when the realm has no KDC names.
// An entry "tcp/host[:port]" is asked over TCP only; "udp/host[:port]" and a
// plain name over UDP first.
struct Destination {
    uint32_t address; // network order (IPv4)
    uint16_t port;    // network order
    bool tcpOnly = false;
    int family = 2;   // AF_INET; AF_INET6 (10) with address6
    uint8_t address6[16] = {};
};
int32_t kdcDestinations(std::string_view realm, std::vector<Destination> &out);

// The address of d as the resolver's record.
struct NetAddress;
NetAddress destinationAddress(const Destination &d);

// A connected stream socket to d (non-blocking connect bounded by
// deadline); the descriptor into *fd. A socket error in the Winsock
// numbering, or kTimedOut.
int32_t connectStream(const Destination &d, Deadline deadline, int *fd);

// One request and its reply on a new TCP connection to d, both framed with
// the 4-byte length, all before deadline. *reply is a new buffer record.
// The stream functions' codes, kMessageTooLarge, kTimedOut or a socket
// error of the connect.
int32_t streamExchange(const Destination &d, const Buffer &request, Deadline deadline, Buffer **reply);

// Whether a datagram is a KRB-ERROR with code 52 (response too big): the
// KDC asks for the same request over TCP.
bool isResponseTooBig(const uint8_t *data, size_t length);

// Splits a configured server name into its transport prefix ("tcp/",
// "udp/"; none for a plain name) and the rest.
enum class Transport { Any, Udp, Tcp };
std::string_view splitTransport(std::string_view name, Transport *transport);

} // namespace kavtec::krb5::net

namespace kavtec::krb5 {

// The socket start-up and clean-up of the library's attach and detach:
// 0, or 14 / another failure.
int32_t netStartup();
void netCleanup();

} // namespace kavtec::krb5
