// A KDC of the test's own on one loopback port, UDP and TCP, for the forms a
// real KDC sends rarely or never on purpose: every datagram answered with a
// fixed datagram (a KRB-ERROR 52, "response too big", from the test), and
// on TCP either the real KDC's reply (relayed over TCP to upstreamPort) or
// one of the broken streams below; or every request, by either transport,
// answered with what the test's responder makes of it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kavtec::test {

class FakeKdc {
public:
    enum class Stream {
        Relay,        // the request to the real KDC over TCP, its reply back
        CloseMidway,  // a length of 1000, 10 bytes of it, then the connection closes
        HugeClaim,    // a length of 0xFFFFFFF0 and nothing more, the connection held open
        Drip,         // a length of 1 MiB, then one byte every 700 ms
        Respond,      // the responder's answer to the request
    };
    // The answer to one request (without the TCP length prefix); empty: none.
    using Responder = std::function<std::vector<uint8_t>(std::span<const uint8_t> request)>;

    // udpAnswer empty: datagrams are not answered. upstreamPort: the real
    // KDC's port (its TCP listener) for Stream::Relay.
    FakeKdc(std::vector<uint8_t> udpAnswer, Stream stream, uint16_t upstreamPort = 0)
        : udpAnswer_(std::move(udpAnswer)), stream_(stream), upstreamPort_(upstreamPort)
    {
        start();
    }
    // Every request, a datagram or a TCP message, answered by respond (on
    // the peer's own thread).
    explicit FakeKdc(Responder respond) : stream_(Stream::Respond), respond_(std::move(respond)) { start(); }
    ~FakeKdc()
    {
        stop_ = true;
        [[maybe_unused]] auto w = ::write(wake_[1], "x", 1);
        thread_.join();
        for (int fd : {udp_, tcp_, wake_[0], wake_[1]})
            ::close(fd);
    }
    FakeKdc(const FakeKdc &) = delete;
    FakeKdc &operator=(const FakeKdc &) = delete;

    uint16_t port() const { return port_; }
    int datagrams() const { return datagrams_; }
    int connections() const { return connections_; }

private:
    void start()
    {
        // One port number for both: bind UDP on a free port, then TCP on the
        // same number (taken again by chance: try another).
        for (int attempt = 0; attempt < 50 && tcp_ < 0; ++attempt) {
            udp_ = socketOn(SOCK_DGRAM, 0);
            port_ = boundPort(udp_);
            tcp_ = socketOn(SOCK_STREAM, port_);
            if (tcp_ < 0)
                ::close(udp_);
        }
        if (tcp_ < 0 || ::listen(tcp_, 8) != 0 || ::pipe(wake_) != 0)
            throw std::runtime_error("fake KDC: no port");
        thread_ = std::thread([this] { run(); });
    }

    static int socketOn(int type, uint16_t port)
    {
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        if (type == SOCK_STREAM)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }
    static uint16_t boundPort(int fd)
    {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
        return ntohs(a.sin_port);
    }
    static bool readAll(int fd, uint8_t *p, size_t n)
    {
        while (n > 0) {
            const ssize_t got = ::recv(fd, p, n, 0);
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
    static std::vector<uint8_t> readMessage(int fd)
    {
        uint8_t prefix[4];
        if (!readAll(fd, prefix, 4))
            return {};
        const uint32_t length = uint32_t(prefix[0]) << 24 | uint32_t(prefix[1]) << 16 | uint32_t(prefix[2]) << 8 | prefix[3];
        // A claim is checked before anything is allocated for it: 4 + length
        // wraps to nothing for the largest claims.
        if (length > (1u << 20))
            return {};
        std::vector<uint8_t> message(4 + length);
        std::copy(prefix, prefix + 4, message.begin());
        if (!readAll(fd, message.data() + 4, length))
            return {};
        return message;
    }
    static void sendAll(int fd, const std::vector<uint8_t> &bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
    }
    // Sleeps up to ms, false when the peer is being stopped.
    bool pause(int ms)
    {
        pollfd p{wake_[0], POLLIN, 0};
        return ::poll(&p, 1, ms) == 0 && !stop_;
    }

    void serveStream(int fd)
    {
        const std::vector<uint8_t> request = readMessage(fd);
        if (request.empty())
            return;
        switch (stream_) {
        case Stream::Relay: {
            const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(upstreamPort_);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(up, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                sendAll(up, request);
                sendAll(fd, readMessage(up));
            }
            ::close(up);
            return;
        }
        case Stream::CloseMidway:
            sendAll(fd, {0, 0, 0x03, 0xe8, 0x7e, 1, 2, 3, 4, 5, 6, 7, 8, 9});
            return;
        case Stream::HugeClaim:
            sendAll(fd, {0xff, 0xff, 0xff, 0xf0});
            pause(10000);
            return;
        case Stream::Drip:
            sendAll(fd, {0, 0x10, 0, 0});
            while (pause(700))
                sendAll(fd, {0x7e});
            return;
        case Stream::Respond: {
            std::vector<uint8_t> answer = respond_(std::span<const uint8_t>(request).subspan(4));
            if (answer.empty())
                return;
            const uint32_t n = uint32_t(answer.size());
            answer.insert(answer.begin(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
            sendAll(fd, answer);
            return;
        }
        }
    }

    void run()
    {
        std::vector<uint8_t> buffer(65536);
        while (!stop_) {
            pollfd p[3] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(p, 3, -1) <= 0 || (p[2].revents & POLLIN))
                continue;
            if (p[0].revents & POLLIN) {
                sockaddr_in from{};
                socklen_t n = sizeof from;
                const ssize_t got =
                    ::recvfrom(udp_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &n);
                if (got > 0) {
                    ++datagrams_;
                    const std::vector<uint8_t> answer =
                        respond_ ? respond_(std::span<const uint8_t>(buffer.data(), size_t(got))) : udpAnswer_;
                    if (!answer.empty())
                        ::sendto(udp_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), n);
                }
            }
            if (p[1].revents & POLLIN) {
                const int fd = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    ++connections_;
                    serveStream(fd);
                    ::close(fd);
                }
            }
        }
    }

    std::vector<uint8_t> udpAnswer_;
    Stream stream_;
    uint16_t upstreamPort_ = 0;
    Responder respond_;
    int udp_ = -1, tcp_ = -1;
    uint16_t port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<int> datagrams_{0}, connections_{0};
    std::thread thread_;
};

} // namespace kavtec::test
