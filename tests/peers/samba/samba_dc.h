// An Active Directory domain controller for tests: Debian's samba,
// provisioned into a temporary folder (everything it writes stays there) and
// run with `samba -F` in a network namespace of the test process's own, so
// that its KDC and password server take ports 88 and 464 of a loopback that
// no one else sees.
//
// enterNetworkNamespace() moves the calling process (before it starts any
// thread) into a new network namespace with its loopback up; it needs root.
#pragma once

#include "peers/kdc/kdc_realm.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace kavtec::test {

// Moves this process into a new network namespace and brings its loopback
// up. False, with the reason, when that is not possible (not root, no
// namespaces in this container).
inline bool enterNetworkNamespace(std::string *why)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0)
        ::close(fd);
    if (!up)
        *why = std::string("loopback of the new namespace: ") + std::strerror(errno);
    return up;
}

class SambaDc {
public:
    static constexpr const char *kRealm = "AD.TEST";
    static constexpr const char *kAdminPassword = "Admin-Pass1";

    struct Domain {
        std::string realm = kRealm;
        std::string netbiosName = "AD";
        std::string functionLevel;        // empty: samba's default (2008 R2)
        // Where its KDC listens: the loopback interface for 127.0.0.1, else
        // that address alone (one the test has added to the loopback).
        std::string address = "127.0.0.1";
    };

    // Provisions the domain into a new temporary folder; ok() tells whether
    // that worked.
    SambaDc() : SambaDc(Domain{}) {}
    explicit SambaDc(Domain domain) : domain_(std::move(domain)), dir_("kv-samba")
    {
        const std::string d = dir_.path();
        std::vector<std::string> argv = {"samba-tool", "domain", "provision", "--realm=" + domain_.realm,
                                         "--domain=" + domain_.netbiosName, "--server-role=dc",
                                         "--dns-backend=NONE", "--host-name=dc1",
                                         std::string("--adminpass=") + kAdminPassword, "--targetdir=" + d};
        if (!domain_.functionLevel.empty())
            argv.push_back("--function-level=" + domain_.functionLevel);
        const std::string interfaces = domain_.address == "127.0.0.1" ? "lo" : domain_.address;
        for (const std::string &option : std::vector<std::string>{"interfaces = " + interfaces, "bind interfaces only = yes", "log file = " + d + "/log.%m",
              "pid directory = " + d + "/pid", "ncalrpc dir = " + d + "/ncalrpc",
              "winbindd socket directory = " + d + "/winbindd", "usershare path = " + d + "/usershares"})
            argv.push_back("--option=" + option);
        ok_ = quiet(argv) == 0 && tool({"domain", "passwordsettings", "set", "--min-pwd-age=0"}) == 0;
    }
    ~SambaDc() { stop(); }
    SambaDc(const SambaDc &) = delete;
    SambaDc &operator=(const SambaDc &) = delete;

    bool ok() const { return ok_; }
    const std::string &dir() const { return dir_.path(); }
    std::string conf() const { return dir_ / "etc/smb.conf"; }

    // samba-tool SUBCOMMAND ... on this domain's database (0 on success).
    // A command of the test's own with its output in the folder's tool.log.
    int run(const std::vector<std::string> &argv) const { return quiet(argv); }

    int tool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "samba-tool");
        args.push_back("--configfile=" + conf());
        return quiet(args);
    }

    // Python lines run against the domain's database through samba's own
    // bindings, with `db` (a SamDB) ready: one process for many accounts,
    // where samba-tool would start one per change (0 on success).
    int python(const std::string &body) const
    {
        const std::string path = dir_ / "accounts.py";
        std::ofstream(path) << "import sys\n"
                               "from samba.samdb import SamDB\n"
                               "from samba.param import LoadParm\n"
                               "from samba.auth import system_session\n"
                               "lp = LoadParm()\n"
                               "lp.load(sys.argv[1])\n"
                               "db = SamDB(url=lp.samdb_url(), session_info=system_session(), lp=lp)\n"
                            << body << "\n";
        return quiet({"/usr/bin/python3", path, conf()});
    }

    // Starts the KDC (with its password server) and waits until it answers
    // the peer's kinit for Administrator; false when it does not within 30 s.
    bool start()
    {
        std::vector<std::string> argv = {"samba", "-F", "--configfile=" + conf(), "--option=server services = kdc",
                                         "--debug-stdout", "-d1"};
        std::vector<char *> args;
        for (auto &a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = dir_ / "samba.out";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP); // stopped as a group with its workers
        posix_spawnattr_setpgroup(&attributes, 0);
        const int rc = posix_spawnp(&pid_, "samba", &actions, &attributes, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        std::ofstream(dir_ / "krb5.conf") << "[libdefaults]\n default_realm = " << domain_.realm << "\n[realms]\n "
                                          << domain_.realm << " = {\n  kdc = " << domain_.address
                                          << "\n  kpasswd_server = " << domain_.address << "\n }\n";
        std::ofstream(dir_ / "admin.pw") << kAdminPassword << "\n";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (peerKinit("Administrator", dir_ / "admin.pw") == 0)
                return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    void stop()
    {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // The peer's kinit for name@AD.TEST with the password in passwordFile,
    // into a cache of the folder's own.
    int peerKinit(const std::string &name, const std::string &passwordFile) const
    {
        return quiet({"env", "KRB5_CONFIG=" + (dir_ / "krb5.conf"), "kinit", "--password-file=" + passwordFile,
                      "-c", "FILE:" + (dir_ / "peer.cc"), name + "@" + domain_.realm});
    }

    std::string log() const
    {
        std::ostringstream out;
        out << std::ifstream(dir_ / "samba.out").rdbuf();
        const std::string all = out.str();
        return all.size() > 3000 ? all.substr(all.size() - 3000) : all;
    }

private:
    // Runs argv with its output in the folder's tool.log.
    int quiet(const std::vector<std::string> &argv) const
    {
        std::vector<char *> args;
        for (auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = dir_ / "tool.log";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    Domain domain_;
    TempDir dir_;
    bool ok_ = false;
    pid_t pid_ = -1;
};

} // namespace kavtec::test
