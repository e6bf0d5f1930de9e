// A private desktop for each test (its own runtime, machine and user
// folders) and helpers to run code in real child processes.
#pragma once

#include "peers/desktop_objects.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ftw.h>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavtec::test {

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kvplatform-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // Open to all so that a child dropped to another user can reach it.
        ::chmod(root_.c_str(), 0755);
        ASSERT_EQ(::mkdir((root_ + "/run").c_str(), 0700), 0);
        ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
        ::setenv("KAVTEC_MACHINE_DIR", (root_ + "/machine").c_str(), 1);
        ::setenv("KAVTEC_USER_DIR", (root_ + "/user").c_str(), 1);
    }

    void TearDown() override
    {
        ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
        removeDesktopObjects();
        ::nftw(root_.c_str(), [](const char *path, const struct stat *, int, FTW *) { return ::remove(path); }, 16,
               FTW_DEPTH | FTW_PHYS);
    }

    const std::string &root() const { return root_; }

private:
    std::string root_;
};

// Runs body in a child process; its return value is the exit status.
inline pid_t spawn(const std::function<int()> &body)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 99;
        try {
            rc = body();
        } catch (...) {
        }
        ::_exit(rc);
    }
    return pid;
}

// The child's exit status, or 128 + signal when a signal ended it.
inline int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A one-way signal between processes: one side posts bytes, the other waits.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe()
    {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    void post(char c = 1) const { (void)!::write(fds_[1], &c, 1); }
    // True when a byte came within timeoutMs.
    bool wait(int timeoutMs = 10000) const
    {
        pollfd pfd = {fds_[0], POLLIN, 0};
        char c;
        return ::poll(&pfd, 1, timeoutMs) == 1 && ::read(fds_[0], &c, 1) == 1;
    }

private:
    int fds_[2] = {-1, -1};
};

// Turns the calling (child) process into the unprivileged user "nobody".
inline bool becomeNobody() { return ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0; }

#define KAVTEC_SKIP_UNLESS_ROOT() \
    do { \
        if (::geteuid() != 0) \
            GTEST_SKIP() << "needs root to drop to another user in a child"; \
    } while (0)

} // namespace kavtec::test
