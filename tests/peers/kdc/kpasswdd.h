// The realm's own password server (Heimdal's kpasswdd) on a free UDP port
// of loopback, reading the keys from the realm's database; ended with the
// object.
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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kavtec::test {

// A port no UDP socket of loopback holds at this moment (the kernel's
// choice, so that parallel tests never pick the same one).
inline int freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

class Kpasswdd {
public:
    // pid stays -1 when no server could be started on any of ten ports.
    explicit Kpasswdd(const KdcRealm &realm)
    {
        for (int attempt = 0; attempt < 10 && pid < 0; ++attempt) {
            port = freeUdpPort();
            const std::string dir = realm.dir();
            std::vector<std::string> argv = {"/usr/lib/heimdal-servers/kpasswdd", "--config-file=" + realm.krb5Conf(),
                                             "--port=" + std::to_string(port), "--realm=" + realm.realm(),
                                             "--keytab=HDB:" + dir + "/heimdal:mkey=" + dir + "/m-key"};
            std::vector<char *> args;
            for (auto &a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
                pid = -1;
                return;
            }
            if (!bound()) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
    }
    ~Kpasswdd()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    Kpasswdd(const Kpasswdd &) = delete;
    Kpasswdd &operator=(const Kpasswdd &) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    pid_t pid = -1;
    int port = 0;

private:
    // True once this server holds the port: the socket listed for the port
    // in /proc/net/udp is one of its descriptors (another process may have
    // taken the port first, and then this one ends).
    bool bound() const
    {
        char hex[16];
        std::snprintf(hex, sizeof hex, ":%04X ", port);
        for (int i = 0; i < 500; ++i) {
            std::ifstream udp("/proc/net/udp");
            for (std::string line; std::getline(udp, line);) {
                std::istringstream fields(line);
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
                fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
                if (local.size() > 5 && local.compare(local.size() - 5, 5, hex, 5) == 0 &&
                    ownsSocket(inode))
                    return true;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool ownsSocket(const std::string &inode) const
    {
        const std::string wanted = "socket:[" + inode + "]";
        std::error_code ec;
        for (const auto &fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(fd.path(), linkError).string() == wanted)
                return true;
        }
        return false;
    }
};

} // namespace kavtec::test
