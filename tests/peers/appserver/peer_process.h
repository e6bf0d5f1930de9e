// A peer program run in the background for one test: it prints the port it
// listens on as its first line, then what it saw; the test reads that
// report once the peer has ended.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace kavtec::test {

class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string> &argv)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        // The first line is the port.
        std::string line;
        char c;
        while (readWithin(&c, 5000) && c != '\n')
            line.push_back(c);
        port_ = line.empty() ? 0 : std::stoi(line);
    }
    ~PeerProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
    }
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    int port() const { return port_; }

    // A connected TCP socket to the peer (-1 on failure).
    int connect() const
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            ::close(fd);
            fd = -1;
        }
        return fd;
    }

    // Waits for the peer to end (at most 10 s) and returns its report as
    // name → value (repeated names joined with "|").
    std::map<std::string, std::string> report()
    {
        std::string text;
        char c;
        while (readWithin(&c, 10000))
            text.push_back(c);
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        std::map<std::string, std::string> fields;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t colon = line.find(": ");
            if (colon == std::string::npos)
                continue;
            std::string &slot = fields[line.substr(0, colon)];
            slot += (slot.empty() ? "" : "|") + line.substr(colon + 2);
        }
        return fields;
    }

private:
    bool readWithin(char *c, int ms)
    {
        pollfd p{out_, POLLIN, 0};
        if (out_ < 0 || ::poll(&p, 1, ms) <= 0)
            return false;
        return ::read(out_, c, 1) == 1;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
};

} // namespace kavtec::test
