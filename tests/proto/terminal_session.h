// kvk run at a terminal of its own (a pseudo-terminal), as a user types at
// it: what it shows, whether it echoes, and its end.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace kavtec::test {

class TerminalSession {
public:
    // Starts program with args (argv[0] included) on a new terminal.
    explicit TerminalSession(const std::string &program, const std::vector<std::string> &args)
    {
        pid_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            std::signal(SIGINT, SIG_DFL);
            std::vector<char *> argv;
            for (const auto &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~TerminalSession()
    {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0)
            ::close(terminal_);
    }
    TerminalSession(const TerminalSession &) = delete;
    TerminalSession &operator=(const TerminalSession &) = delete;

    bool started() const { return pid_ > 0 && terminal_ >= 0; }

    // Reads what the program shows until text has appeared (true), the
    // terminal closes, or ten seconds pass.
    bool readUntil(const std::string &text)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (shown_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{terminal_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            shown_.append(buffer, size_t(n));
        }
        return true;
    }
    // Reads the rest, until the program closes its terminal.
    void readAll() { readUntil(std::string(1, '\0')); }

    // Waits up to ten seconds for the terminal's echo to be as wanted.
    bool echoBecomes(bool on) const
    {
        for (int i = 0; i < 1000; ++i) {
            termios t{};
            if (::tcgetattr(terminal_, &t) == 0 && ((t.c_lflag & ECHO) != 0) == on)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    bool type(const std::string &keys) { return ::write(terminal_, keys.data(), keys.size()) == ssize_t(keys.size()); }

    // The program's wait status once it has ended.
    int wait()
    {
        int status = 0;
        if (pid_ > 0 && !ended_ && ::waitpid(pid_, &status, 0) == pid_) {
            ended_ = true;
            status_ = status;
        }
        return status_;
    }
    // Its exit code, or -1 when a signal ended it.
    int exitCode()
    {
        const int status = wait();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string &shown() const { return shown_; }
    void clearShown() { shown_.clear(); }

private:
    pid_t pid_ = -1;
    int terminal_ = -1;
    bool ended_ = false;
    int status_ = -1;
    std::string shown_;
};

} // namespace kavtec::test
