// The systemd back end: the unit lcsserv.service in /etc/systemd/system,
// enabled for automatic start; start, stop and disable through systemctl.
#include "clocksync/service/service_control.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kavtec::lcs {

namespace {

constexpr const char *kUnitPath = "/etc/systemd/system/lcsserv.service";

// systemctl's status: 0 success, 4 insufficient privileges (LSB).
int systemctl(std::vector<std::string> args)
{
    args.insert(args.begin(), "systemctl");
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, "systemctl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ServiceOutcome fromSystemctl(int rc)
{
    if (rc == 0)
        return {};
    if (rc == 4)
        return {ServiceStatus::AccessDenied, kErrorAccessDenied};
    return {ServiceStatus::Failed, rc < 0 ? ENOENT : rc};
}

class SystemdService final : public ServiceControl {
public:
    explicit SystemdService(std::string program) : program_(std::move(program)) {}
    const std::string &program() const override { return program_; }
    const char *backEnd() const override { return "systemd"; }

    ServiceOutcome install() override
    {
        if (::access(program_.c_str(), X_OK) != 0)
            return {ServiceStatus::Failed, errno};
        std::string tmp = std::string(kUnitPath) + ".new";
        {
            std::ofstream unit(tmp, std::ios::trunc);
            if (!unit) {
                int e = errno;
                if (e == EACCES || e == EPERM || e == EROFS)
                    return {ServiceStatus::AccessDenied, kErrorAccessDenied};
                return {ServiceStatus::Failed, e};
            }
            unit << "[Unit]\n"
                    "Description=Lumetra ChronoSet time synchronization\n"
                    "Wants=network-online.target\n"
                    "After=network-online.target\n\n"
                    "[Service]\n"
                    "Type=simple\n"
                    "ExecStart="
                 << program_
                 << "\n"
                    "KillSignal=SIGTERM\n"
                    "RuntimeDirectory=kavtec\n\n"
                    "[Install]\n"
                    "WantedBy=multi-user.target\n";
            if (!unit.flush())
                return {ServiceStatus::Failed, EIO};
        }
        if (::rename(tmp.c_str(), kUnitPath) != 0)
            return {ServiceStatus::Failed, errno};
        systemctl({"daemon-reload"});
        return fromSystemctl(systemctl({"enable", kUnitName}));
    }

    ServiceOutcome start() override
    {
        if (serviceRunning())
            return {};
        return fromSystemctl(systemctl({"start", kUnitName}));
    }

    ServiceOutcome stop() override { return fromSystemctl(systemctl({"stop", kUnitName})); }

    ServiceOutcome disable() override
    {
        stop();
        return fromSystemctl(systemctl({"disable", kUnitName}));
    }

private:
    std::string program_;
};

} // namespace

std::unique_ptr<ServiceControl> makeSystemdServiceControl(const std::string &programPath)
{
    return std::make_unique<SystemdService>(programPath);
}

} // namespace kavtec::lcs
