// The systemd back end: the unit lcsserv.service, enabled for automatic
// start; start, stop and disable through systemctl. An installed unit (the
// package's, or cmake --install's) that runs this program is used as it is;
// otherwise the same unit is written to /etc/systemd/system.
#include "clocksync/service/service_control.h"

#include "lcsserv_unit.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kavtec::lcs {

namespace {

struct UnitFolders {
    std::string written = "/etc/systemd/system";
    std::vector<std::string> installed; // empty: the defaults below
    bool overridden = false;
};

UnitFolders &unitFolders()
{
    static UnitFolders folders;
    return folders;
}

// systemctl's status: 0 success, 4 insufficient privileges (LSB).
int systemctl(std::vector<std::string> args)
{
    char program[] = "systemctl";
    std::vector<char *> argv{program};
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

std::string unitText(const std::string &program)
{
    std::string text = kLcsservUnitTemplate;
    const std::string placeholder = "@LCSSERV_PROGRAM@";
    for (size_t at; (at = text.find(placeholder)) != std::string::npos;)
        text.replace(at, placeholder.size(), program);
    return text;
}

// An installed unit in one of systemd's own folders that starts program.
bool installedUnitRuns(const std::string &program)
{
    namespace fs = std::filesystem;
    std::vector<std::string> folders = unitFolders().installed;
    if (!unitFolders().overridden)
        folders = {fs::path(program).parent_path() / "systemd/system", "/lib/systemd/system",
                   "/usr/lib/systemd/system", "/usr/local/lib/systemd/system"};
    const std::string wanted = "ExecStart=" + program;
    for (const auto &folder : folders) {
        // systemd reads only its own folders; a unit under another prefix
        // does not count.
        if (!unitFolders().overridden && folder != "/lib/systemd/system" && folder != "/usr/lib/systemd/system"
            && folder != "/usr/local/lib/systemd/system")
            continue;
        std::ifstream unit(folder + "/" + kUnitName);
        for (std::string line; std::getline(unit, line);)
            if (line == wanted)
                return true;
    }
    return false;
}

ServiceOutcome writeUnit(const std::string &program)
{
    const std::string path = unitFolders().written + "/" + kUnitName;
    const std::string tmp = path + ".new";
    {
        std::ofstream unit(tmp, std::ios::trunc);
        if (!unit) {
            int e = errno;
            if (e == EACCES || e == EPERM || e == EROFS)
                return {ServiceStatus::AccessDenied, kErrorAccessDenied};
            return {ServiceStatus::Failed, e};
        }
        unit << unitText(program);
        if (!unit.flush())
            return {ServiceStatus::Failed, EIO};
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return {ServiceStatus::Failed, e};
    }
    return {};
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
        if (!installedUnitRuns(program_)) {
            ServiceOutcome written = writeUnit(program_);
            if (!written.ok())
                return written;
            systemctl({"daemon-reload"});
        }
        return fromSystemctl(systemctl({"enable", kUnitName}));
    }

    ServiceOutcome start() override
    {
        if (running())
            return {};
        return fromSystemctl(systemctl({"start", kUnitName}));
    }

    ServiceOutcome stop() override { return fromSystemctl(systemctl({"stop", kUnitName})); }

    ServiceOutcome disable() override
    {
        stop();
        return fromSystemctl(systemctl({"disable", kUnitName}));
    }

    // The service runs in its own runtime folder under systemd, so the
    // manager is asked rather than the stop event.
    bool running() override { return systemctl({"is-active", "--quiet", kUnitName}) == 0; }

private:
    std::string program_;
};

} // namespace

void setSystemdUnitFoldersForTests(const std::string &written, const std::vector<std::string> &installed)
{
    unitFolders() = {written, installed, true};
}

std::unique_ptr<ServiceControl> makeSystemdServiceControl(const std::string &programPath)
{
    return std::make_unique<SystemdService>(programPath);
}

} // namespace kavtec::lcs
