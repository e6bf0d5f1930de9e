#include "tools/kvk/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string.h>

namespace kvk {

namespace {

// The longest password read. A password is gathered in a fixed buffer
// that is wiped when it goes, never in a string that grows (each move
// would leave a copy of the first characters in freed memory); longer
// input is refused.
constexpr size_t kPasswordRoom = 1024;

class SecretLine {
public:
    SecretLine() = default;
    ~SecretLine() { explicit_bzero(bytes_, sizeof bytes_); }
    SecretLine(const SecretLine &) = delete;
    SecretLine &operator=(const SecretLine &) = delete;

    // Adds c; past the room the line is only marked too long.
    void add(char c)
    {
        if (size_ < kPasswordRoom)
            bytes_[size_++] = c;
        else
            tooLong_ = true;
    }
    bool tooLong() const { return tooLong_; }
    bool empty() const { return size_ == 0; }
    // A file written on another system ends its line with CR LF.
    void dropCarriageReturn()
    {
        if (size_ > 0 && bytes_[size_ - 1] == '\r')
            bytes_[--size_] = 0;
    }
    // Wiped and empty again, for the next line.
    void clear()
    {
        explicit_bzero(bytes_, sizeof bytes_);
        size_ = 0;
        tooLong_ = false;
    }
    // The password in one allocation of its own size (the caller wipes it).
    std::string text() const { return std::string(bytes_, size_); }

private:
    char bytes_[kPasswordRoom];
    size_t size_ = 0;
    bool tooLong_ = false;
};

void refuseTooLong()
{
    std::fprintf(stderr, "kvk: the password is longer than %zu characters; it was not used\n", kPasswordRoom);
}

volatile std::sig_atomic_t g_signal = 0;
void onSignal(int s) { g_signal = s; }

// While a password is read with echo off, the signals that end the process
// from the terminal only interrupt the read, so that the terminal's echo is
// restored before the signal takes effect.
class SignalGuard {
public:
    SignalGuard()
    {
        g_signal = 0;
        struct sigaction act {};
        act.sa_handler = onSignal;
        sigemptyset(&act.sa_mask);
        act.sa_flags = 0; // no restart: the blocked read returns
        for (size_t i = 0; i < kCount; ++i) {
            ::sigaction(kSignals[i], nullptr, &saved_[i]);
            // A signal the process was started to ignore stays ignored.
            if (saved_[i].sa_handler != SIG_IGN)
                ::sigaction(kSignals[i], &act, nullptr);
        }
    }
    ~SignalGuard()
    {
        for (size_t i = 0; i < kCount; ++i)
            ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
    SignalGuard(const SignalGuard &) = delete;
    SignalGuard &operator=(const SignalGuard &) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
    static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
    struct sigaction saved_[kCount] {};
};

} // namespace

void wipe(std::string &secret)
{
    volatile char *p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

std::optional<std::string> readPasswordFromTerminal(const std::string &prompt)
{
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "kvk: no terminal to read the password from (use --password-file)\n");
        return std::nullopt;
    }
    SecretLine password;
    bool ok = false;
    {
        SignalGuard guard;
        [[maybe_unused]] ssize_t w = ::write(fd, prompt.data(), prompt.size());
        termios saved{};
        const bool isTerminal = ::tcgetattr(fd, &saved) == 0;
        if (isTerminal) {
            termios quiet = saved;
            quiet.c_lflag &= tcflag_t(~ECHO);
            quiet.c_lflag |= ECHONL;
            ::tcsetattr(fd, TCSAFLUSH, &quiet);
        }
        char c = 0;
        while (!g_signal) {
            ssize_t n = ::read(fd, &c, 1);
            if (n < 0 && errno == EINTR)
                continue; // the loop ends if a terminating signal came
            if (n <= 0)
                break;
            if (c == '\n' || c == '\r') {
                ok = true;
                break;
            }
            password.add(c);
        }
        c = 0;
        if (isTerminal)
            ::tcsetattr(fd, TCSAFLUSH, &saved);
        if (g_signal)
            [[maybe_unused]] ssize_t nl = ::write(fd, "\n", 1);
    }
    ::close(fd);
    if (const int s = g_signal) {
        // Echo is back on: the signal now has its usual effect.
        std::raise(s);
        return std::nullopt;
    }
    if (!ok && password.empty())
        return std::nullopt;
    if (password.tooLong()) {
        refuseTooLong();
        return std::nullopt;
    }
    return password.text();
}

std::optional<std::vector<std::string>> readPasswordLines(const std::string &path, size_t count)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::string> lines;
    lines.reserve(count); // the strings never move once made
    SecretLine line;
    // Read byte by byte up to the end of the last line wanted: nothing after
    // it passes through a buffer, and a last line without a newline is whole.
    char c = 0;
    ssize_t n = fd < 0 ? -1 : 0;
    bool tooLong = false;
    while (fd >= 0 && (n = ::read(fd, &c, 1)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (c != '\n') {
            line.add(c);
            continue;
        }
        tooLong = tooLong || line.tooLong();
        line.dropCarriageReturn();
        lines.push_back(line.text());
        line.clear();
        if (lines.size() == count)
            break;
    }
    c = 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (n == 0 && lines.size() < count) {
        tooLong = tooLong || line.tooLong();
        line.dropCarriageReturn();
        lines.push_back(line.text());
    }
    if (n < 0 || tooLong) {
        for (std::string &l : lines)
            wipe(l);
        if (n < 0)
            std::fprintf(stderr, "kvk: cannot read %s: %s\n", path.c_str(), std::strerror(error));
        else
            refuseTooLong();
        return std::nullopt;
    }
    return lines;
}

std::optional<std::string> readPasswordFromFile(const std::string &path)
{
    auto lines = readPasswordLines(path, 1);
    if (!lines)
        return std::nullopt;
    // Copied and wiped rather than moved: a short string moved from keeps
    // its bytes in the vector's memory.
    std::string password = lines->front();
    wipe(lines->front());
    return password;
}

} // namespace kvk
