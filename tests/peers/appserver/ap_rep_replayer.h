// A man in the middle of sendauth, for tests: it listens on a free loopback
// port, lets the first connection through to the real server and records
// the server's AP-REP, then answers every later connection's AP-REQ with
// that recorded AP-REP without asking the server. The reply is sealed with
// the right session key (the client reuses its cached ticket) but answers
// another request.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kavtec::test {

class ApRepReplayer {
public:
    explicit ApRepReplayer(uint16_t serverPort) : serverPort_(serverPort)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        socklen_t n = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(listen_, 4) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &n) != 0)
            throw std::runtime_error("replayer listen");
        port_ = ntohs(a.sin_port);
    }
    ~ApRepReplayer() { ::close(listen_); }
    ApRepReplayer(const ApRepReplayer &) = delete;
    ApRepReplayer &operator=(const ApRepReplayer &) = delete;

    uint16_t port() const { return port_; }
    const std::vector<uint8_t> &recorded() const { return recorded_; }

    // Serves one connection on a thread of its own; the returned thread
    // ends when the exchange has been answered.
    std::thread serveOne()
    {
        return std::thread([this] {
            const int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0)
                return;
            std::vector<uint8_t> request;
            if (readMessage(client, request)) {
                if (recorded_.empty()) {
                    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                    sockaddr_in to = loopback(serverPort_);
                    if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 &&
                        writeMessage(server, request))
                        readMessage(server, recorded_);
                    if (server >= 0)
                        ::close(server);
                }
                writeMessage(client, recorded_);
            }
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
        });
    }

private:
    static sockaddr_in loopback(uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    static bool readAll(int fd, uint8_t *p, size_t n)
    {
        while (n > 0) {
            const ssize_t got = ::read(fd, p, n);
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
    // One message of sendauth: a 4-byte big-endian length, then the bytes.
    static bool readMessage(int fd, std::vector<uint8_t> &out)
    {
        uint8_t prefix[4];
        if (!readAll(fd, prefix, 4))
            return false;
        const uint32_t length = uint32_t(prefix[0]) << 24 | uint32_t(prefix[1]) << 16 | uint32_t(prefix[2]) << 8 | prefix[3];
        if (length > (1u << 20))
            return false;
        out.resize(length);
        return readAll(fd, out.data(), length);
    }
    static bool writeMessage(int fd, const std::vector<uint8_t> &message)
    {
        const uint32_t length = htonl(uint32_t(message.size()));
        std::vector<uint8_t> all(4 + message.size());
        std::memcpy(all.data(), &length, 4);
        std::memcpy(all.data() + 4, message.data(), message.size());
        return ::write(fd, all.data(), all.size()) == ssize_t(all.size());
    }

    uint16_t serverPort_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::vector<uint8_t> recorded_;
};

} // namespace kavtec::test
