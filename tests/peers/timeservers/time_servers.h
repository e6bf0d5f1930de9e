// Time servers for the clock tests, all on loopback: chronyd as a real NTP
// server (never touching the clock: -x), the inetd internal TIME service,
// and a fault peer that answers NTP and TIME the ways real servers will not.
// Each one stops when it goes out of scope.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace kavtec::test {

// A free UDP or TCP port on 127.0.0.1 (free when asked; the caller binds it
// right after).
inline uint16_t freeLoopbackPort(int type)
{
    int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(a.sin_port);
}

inline pid_t spawnQuiet(const std::vector<std::string> &argv, const std::string &log)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

inline void stopProcess(pid_t &pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        ::usleep(10'000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// One NTP request and its reply, to see that a server answers.
inline bool ntpAnswers(uint16_t port, int timeoutMs, bool ipv6 = false)
{
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 to6{};
    to6.sin6_family = AF_INET6;
    to6.sin6_port = htons(port);
    to6.sin6_addr = in6addr_loopback;
    uint8_t request[48] = {0x0B};
    request[40] = 0xE0; // any transmit time
    if (ipv6)
        ::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&to6), sizeof to6);
    else
        ::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    bool ok = ::poll(&p, 1, timeoutMs) == 1;
    ::close(fd);
    return ok;
}

// chronyd as an NTP server of a given stratum on a free loopback port
// (127.0.0.1, or ::1 with Loopback::V6).
class ChronyServer {
public:
    enum class Loopback { V4, V6 };
    ChronyServer(const std::string &dir, int stratum, Loopback loopback = Loopback::V4) : dir_(dir)
    {
        ::mkdir(dir.c_str(), 0755);
        v6_ = loopback == Loopback::V6;
        port_ = freeLoopbackPort(SOCK_DGRAM);
        const char *self = v6_ ? "::1" : "127.0.0.1";
        std::string conf = dir + "/chrony.conf";
        std::ofstream(conf) << "port " << port_ << "\nbindaddress " << self << "\nallow " << self << "\nlocal stratum "
                            << stratum << "\ncmdport 0\npidfile " << dir << "/chronyd.pid\ndriftfile " << dir
                            << "/chrony.drift\n";
        pid_ = spawnQuiet({"/usr/sbin/chronyd", "-x", "-d", "-f", conf}, dir + "/chronyd.log");
        for (int i = 0; i < 100; ++i) {
            if (ntpAnswers(port_, 50, v6_))
                return;
        }
        stopProcess(pid_);
        throw std::runtime_error("chronyd did not answer");
    }
    ~ChronyServer() { stopProcess(pid_); }
    ChronyServer(const ChronyServer &) = delete;
    ChronyServer &operator=(const ChronyServer &) = delete;
    uint16_t port() const { return port_; }
    std::string address() const { return (v6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_); }

private:
    std::string dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool v6_ = false;
};

// The inetd internal TIME service on 127.0.0.1:37 (the port is fixed, so
// tests that use it take the "port37" resource lock).
class InetdTimeServer {
public:
    explicit InetdTimeServer(const std::string &dir)
    {
        std::string conf = dir + "/inetd.conf";
        std::ofstream(conf) << "127.0.0.1:time stream tcp nowait root internal\n";
        pid_ = spawnQuiet({"/usr/sbin/inetd", "-d", conf}, dir + "/inetd.log");
        for (int i = 0; i < 200; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(37);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool up = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            ::close(fd);
            if (up)
                return;
            ::usleep(10'000);
        }
        stopProcess(pid_);
        throw std::runtime_error("inetd did not listen on port 37");
    }
    ~InetdTimeServer() { stopProcess(pid_); }
    InetdTimeServer(const InetdTimeServer &) = delete;
    InetdTimeServer &operator=(const InetdTimeServer &) = delete;

private:
    pid_t pid_ = -1;
};

// NTP timestamps of the real clock.
inline void putNtpNow(uint8_t *p, int64_t shiftSeconds = 0)
{
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    uint32_t s = uint32_t(uint64_t(ts.tv_sec) + 2'208'988'800u + uint64_t(shiftSeconds));
    uint32_t f = uint32_t((uint64_t(ts.tv_nsec) << 32) / 1'000'000'000u);
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(s >> (24 - 8 * i));
        p[4 + i] = uint8_t(f >> (24 - 8 * i));
    }
}

// An NTP server that misbehaves in one chosen way, on its own thread.
class NtpFaultPeer {
public:
    enum class Fault {
        None,           // a sound stratum-2 server
        Silent,         // reads requests, never answers
        WrongVersion,   // answers with version 3
        WrongMode,      // answers in mode 5 (broadcast)
        Stratum16,      // answers with stratum 16
        Leap3,          // leap indicator 3 (clock not synchronized)
        OldReference,   // reference time 25 hours before the transmit time
        WrongOriginate, // originate time that is not our request's
        OtherAddress,   // answers from 127.0.0.2
        LongDatagram,   // a 60-byte answer
        OtherPort,      // a sound answer, sent from another port of 127.0.0.1 (a spoofer)
        WholeMillisecondOriginate, // the originate time rounded to its millisecond, as a
                                   // sender who knows when the request went out would guess it
        KissOfDeath,    // stratum 0, reference identifier "DENY"
        Unsynchronised, // stratum 0, reference identifier 0
        JunkFirst,      // five answers with a wrong originate time before each sound one
    };

    // shiftSeconds: how far the peer's clock is ahead of the real one.
    explicit NtpFaultPeer(Fault fault, uint8_t stratum = 2, int64_t shiftSeconds = 0)
        : fault_(fault), stratum_(stratum), shift_(shiftSeconds)
    {
        socket_ = bindUdp(INADDR_LOOPBACK, 0);
        other_ = bindUdp(fault == Fault::OtherPort ? INADDR_LOOPBACK : INADDR_LOOPBACK + 1, 0); // 127.0.0.2
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(socket_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (::pipe(stop_) != 0)
            throw std::runtime_error("pipe");
        thread_ = std::thread([this] { serve(); });
    }
    ~NtpFaultPeer()
    {
        if (::write(stop_[1], "x", 1) < 0) {
        }
        thread_.join();
        ::close(socket_);
        ::close(other_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    NtpFaultPeer(const NtpFaultPeer &) = delete;
    NtpFaultPeer &operator=(const NtpFaultPeer &) = delete;

    uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Arrival times of the requests, in milliseconds since the peer started.
    std::vector<int64_t> arrivals() const
    {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }
    // The transmit timestamps of the requests, as received.
    std::vector<uint64_t> transmitStamps() const
    {
        std::lock_guard lock(mutex_);
        return transmits_;
    }

private:
    static int bindUdp(uint32_t host, uint16_t port)
    {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(host);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot bind the fault peer");
        return fd;
    }

    void serve()
    {
        for (;;) {
            pollfd p[2] = {{socket_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
                return;
            uint8_t request[128];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(socket_, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n < 48)
                continue;
            {
                std::lock_guard lock(mutex_);
                arrivals_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - started_)
                                        .count());
                uint64_t stamp = 0;
                for (int i = 40; i < 48; ++i)
                    stamp = stamp << 8 | request[i];
                transmits_.push_back(stamp);
            }
            if (fault_ == Fault::Silent)
                continue;
            uint8_t reply[60] = {};
            unsigned version = fault_ == Fault::WrongVersion ? 3 : 1;
            unsigned mode = fault_ == Fault::WrongMode ? 5 : 4;
            unsigned leap = fault_ == Fault::Leap3 ? 3 : 0;
            reply[0] = uint8_t(leap << 6 | version << 3 | mode);
            reply[1] = fault_ == Fault::Stratum16 ? 16 : stratum_;
            if (fault_ == Fault::KissOfDeath || fault_ == Fault::Unsynchronised)
                reply[1] = 0;
            if (fault_ == Fault::KissOfDeath)
                std::memcpy(&reply[12], "DENY", 4);
            reply[2] = 4;
            reply[3] = uint8_t(int8_t(-20));
            putNtpNow(&reply[16], shift_ + (fault_ == Fault::OldReference ? -25 * 3600 : -10));
            std::memcpy(&reply[24], &request[40], 8);
            if (fault_ == Fault::WrongOriginate)
                reply[31] ^= 0xFF, reply[27] ^= 0x01;
            if (fault_ == Fault::WholeMillisecondOriginate) {
                uint32_t fraction = uint32_t(reply[28]) << 24 | uint32_t(reply[29]) << 16 | uint32_t(reply[30]) << 8 | reply[31];
                fraction -= fraction % 4'294'967u;
                for (int i = 0; i < 4; ++i)
                    reply[28 + i] = uint8_t(fraction >> (24 - 8 * i));
            }
            putNtpNow(&reply[32], shift_);
            putNtpNow(&reply[40], shift_);
            int out = fault_ == Fault::OtherAddress || fault_ == Fault::OtherPort ? other_ : socket_;
            size_t size = fault_ == Fault::LongDatagram ? 60 : 48;
            if (fault_ == Fault::JunkFirst)
                for (int i = 0; i < 5; ++i) {
                    uint8_t junk[48];
                    std::memcpy(junk, reply, 48);
                    junk[31] ^= uint8_t(i + 1);
                    ::sendto(out, junk, 48, 0, reinterpret_cast<sockaddr *>(&from), len);
                }
            ::sendto(out, reply, size, 0, reinterpret_cast<sockaddr *>(&from), len);
        }
    }

    Fault fault_;
    uint8_t stratum_;
    int64_t shift_;
    int socket_ = -1, other_ = -1;
    int stop_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<int64_t> arrivals_;
    std::vector<uint64_t> transmits_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// A TIME server (TCP) that answers a fixed 4-byte value, the real clock's
// seconds, a short answer, or accepts and never sends.
class TimeFaultPeer {
public:
    enum class Fault { Value, Now, Short, Silent };

    explicit TimeFaultPeer(Fault fault, uint32_t value = 0) : fault_(fault), value_(value)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(a.sin_port);
        if (::pipe(stop_) != 0)
            throw std::runtime_error("pipe");
        thread_ = std::thread([this] { serve(); });
    }
    ~TimeFaultPeer()
    {
        if (::write(stop_[1], "x", 1) < 0) {
        }
        thread_.join();
        for (int fd : held_)
            ::close(fd);
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    TimeFaultPeer(const TimeFaultPeer &) = delete;
    TimeFaultPeer &operator=(const TimeFaultPeer &) = delete;
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }

private:
    void serve()
    {
        for (;;) {
            pollfd p[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
                return;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++connections_;
            if (fault_ == Fault::Now)
                value_ = uint32_t(uint64_t(::time(nullptr)) + 2'208'988'800u);
            uint8_t answer[4] = {uint8_t(value_ >> 24), uint8_t(value_ >> 16), uint8_t(value_ >> 8), uint8_t(value_)};
            if (fault_ == Fault::Silent) {
                held_.push_back(fd);
                continue;
            }
            if (::send(fd, answer, fault_ == Fault::Short ? 2 : 4, MSG_NOSIGNAL) < 0) {
            }
            ::close(fd);
        }
    }

    Fault fault_;
    uint32_t value_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    std::vector<int> held_;
    std::atomic<int> connections_{0};
};

} // namespace kavtec::test
