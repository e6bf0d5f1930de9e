// The process back end (a machine without systemd): installation is the
// "Lumetra ChronoSet" value under RunServices in the machine store, the
// service runs while its process holds the stop event, and stopping it
// signals that event.
#include "clocksync/service/service_control.h"

#include "platform/ipc/ipc.h"
#include "platform/registry/registry.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace kavtec::lcs {

namespace {

using namespace std::chrono_literals;

// NotFound also ends up as Failed with EIO here, so a caller for whom a missing value is fine must
// test for it before calling this.
ServiceOutcome fromRegistry(reg::Status s)
{
    if (s == reg::Status::Ok)
        return {};
    if (s == reg::Status::AccessDenied)
        return {ServiceStatus::AccessDenied, kErrorAccessDenied};
    return {ServiceStatus::Failed, EIO};
}

// Waits until the stop event's existence is what we want, or time runs out.
bool waitForService(bool running, std::chrono::milliseconds limit)
{
    // The steady clock keeps the limit right even if the system clock is set during the wait.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (serviceRunning() != running) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Holds only the program path. Whether the service runs is looked up through the named event on
// each call, so an object that did not start the service can still stop it.
class ProcessService final : public ServiceControl {
public:
    explicit ProcessService(std::string program) : program_(std::move(program)) {}
    const std::string &program() const override { return program_; }
    const char *backEnd() const override { return "process"; }

    ServiceOutcome install() override
    {
        // Checked before the store is opened, so a missing or non-executable program is never
        // registered for automatic start.
        if (::access(program_.c_str(), X_OK) != 0)
            return {ServiceStatus::Failed, errno};
        std::unique_ptr<reg::Store> store;
        reg::Status s = reg::Store::open(reg::Scope::Machine, store);
        if (s != reg::Status::Ok)
            return fromRegistry(s);
        // Opening can succeed on a store that cannot be written, so that case is reported as
        // denied access before the write is tried.
        if (!store->writable())
            return {ServiceStatus::AccessDenied, kErrorAccessDenied};
        return fromRegistry(store->setString(kRunServicesPath, kServiceName, program_));
    }

    ServiceOutcome start() override
    {
        if (serviceRunning())
            return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The service keeps none of its starter's terminals or pipes.
        for (int fd = 0; fd < 3; ++fd)
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A session of its own detaches the service from the starter's terminal, so closing that
        // terminal does not hang it up.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        char *argv[] = {const_cast<char *>(program_.c_str()), nullptr};
        pid_t pid = -1;
        // posix_spawn returns the error number itself, so rc and not errno goes into the outcome.
        int rc = ::posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (rc != 0)
            return {ServiceStatus::Failed, rc};
        // Wait until it holds the stop event (so that a start right after
        // this one sees it running), or until it has ended.
        auto deadline = std::chrono::steady_clock::now() + 5s;
        int status = 0;
        for (;;) {
            if (serviceRunning()) {
                // The child must be reaped by this process or it stays a zombie once it ends. A
                // detached thread waits for that, so start() can return at once; it captures only
                // the pid and does not depend on this object's lifetime.
                std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
                return {};
            }
            // Getting the pid back means the child has ended and is already reaped, so no waiting
            // thread is needed. Its exit status is not looked at.
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return {ServiceStatus::Failed, ECHILD};
            // On a timeout the child is not killed: it may still come up later, and the thread
            // only reaps it.
            if (std::chrono::steady_clock::now() > deadline) {
                std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
                return {ServiceStatus::Failed, ETIMEDOUT};
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    ServiceOutcome stop() override
    {
        // lcsserv holds the event as a local of main, so the event is gone once main has returned;
        // that is what the wait looks for.
        if (ipc::NamedEvent::signalByName(kStopEventName))
            waitForService(false, 5s);
        return {};
    }

    ServiceOutcome disable() override
    {
        stop();
        std::unique_ptr<reg::Store> store;
        reg::Status s = reg::Store::open(reg::Scope::Machine, store);
        if (s != reg::Status::Ok)
            return fromRegistry(s);
        s = store->deleteValue(kRunServicesPath, kServiceName);
        // A value that is already gone counts as success, so disabling twice works.
        return s == reg::Status::NotFound ? ServiceOutcome{} : fromRegistry(s);
    }

private:
    std::string program_;
};

} // namespace

bool serviceRunning() { return ipc::NamedEvent::exists(kStopEventName); }

// The default for back ends whose service shares the caller's runtime folder; the systemd one
// overrides it.
bool ServiceControl::running() { return serviceRunning(); }

std::unique_ptr<ServiceControl> makeProcessServiceControl(const std::string &programPath)
{
    return std::make_unique<ProcessService>(programPath);
}

std::unique_ptr<ServiceControl> makeServiceControl(const std::string &programPath)
{
    // This folder exists only where systemd is the running init system, so having its tools
    // installed is not enough.
    if (::access("/run/systemd/system", F_OK) == 0)
        return makeSystemdServiceControl(programPath);
    return makeProcessServiceControl(programPath);
}

} // namespace kavtec::lcs
