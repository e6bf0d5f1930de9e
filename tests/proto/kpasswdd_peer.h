// The realm's own kpasswdd on a free UDP port of loopback, stopped at the end.
#pragma once

#include "peers/kdc/kdc_realm.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace kavtec::test {

// Runs a kpasswdd process for a KdcRealm and ends it in the destructor. The constructor takes a
// port from freePort(), spawns the server there and lets bound() judge whether it got the port; if
// not, it ends the child and tries another port, ten times at most. pid_ holds the outcome, and
// port_ keeps the last port tried even after a failure, so a test must check running() before it
// uses port() or address().
class KpasswddPeer {
public:
    explicit KpasswddPeer(const KdcRealm &realm)
    {
        for (int attempt = 0; attempt < 10 && pid_ < 0; ++attempt) {
            port_ = freePort();
            const std::string dir = realm.dir();
            std::vector<std::string> argv = {"/usr/lib/heimdal-servers/kpasswdd", "--config-file=" + realm.krb5Conf(),
                                             "--port=" + std::to_string(port_), "--realm=" + realm.realm(),
                                             "--keytab=HDB:" + dir + "/heimdal:mkey=" + dir + "/m-key"};
            std::vector<char *> args;
            for (auto &a : argv)
                args.push_back(a.data());
            // posix_spawn reads the arguments up to a null pointer. The pointers borrow from argv,
            // which must not change before the call.
            args.push_back(nullptr);
            if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) {
                pid_ = -1;
                return;
            }
            if (!bound()) {
                ::kill(pid_, SIGTERM);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
        }
    }
    ~KpasswddPeer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would signal and reap the same process a second time.
    KpasswddPeer(const KpasswddPeer &) = delete;
    KpasswddPeer &operator=(const KpasswddPeer &) = delete;

    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // sin_port stays 0, so the kernel picks the port and getsockname reads it back. Once
        // closed, the port can be taken by another process before the server binds it.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
        ::close(fd);
        return ntohs(a.sin_port);
    }
    // Bound, and by this server: one that lost the port to another ends.
    bool bound() const
    {
        char hex[16];
        // The kernel's table shows ports in upper-case hex before a space: port 40000 is searched
        // as ":9C40 ".
        std::snprintf(hex, sizeof hex, ":%04X ", port_);
        // Waits up to 300 rounds of 30 ms, about 9 s.
        for (int i = 0; i < 300; ++i) {
            std::ifstream udp("/proc/net/udp");
            std::string all((std::istreambuf_iterator<char>(udp)), {});
            int status = 0;
            if (all.find(hex) != std::string::npos) {
                // The entry may belong to another process; the pause gives a server that lost the
                // port time to exit. waitpid returning 0 then means ours still runs.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return ::waitpid(pid_, &status, WNOHANG) == 0;
            }
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return false;
    }
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace kavtec::test
