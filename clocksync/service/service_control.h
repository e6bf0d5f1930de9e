// Control of the time service lcsserv, behind one interface with two back
// ends: systemd (when /run/systemd/system exists) and, without it, the
// process back end (the "RunServices" value in the store, a spawned
// process, the stop event).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kavtec::lcs {

inline constexpr const char *kServiceName = "Lumetra ChronoSet";
inline constexpr const char *kStopEventName = "Lumetra_ChronoSet_Stop_Event";
inline constexpr const char *kRunServicesPath = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
inline constexpr const char *kUnitName = "lcsserv.service";

enum class ServiceStatus {
    Ok,
    AccessDenied, // the pages show string 2013 with the error number
    Failed,       // anything else (program missing, spawn failed): string 2012
};

struct ServiceOutcome {
    ServiceStatus status = ServiceStatus::Ok;
    int error = 0; // ERROR_ACCESS_DENIED (5) for AccessDenied, else an errno
    bool ok() const { return status == ServiceStatus::Ok; }
};

constexpr int kErrorAccessDenied = 5;

class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    virtual const char *backEnd() const = 0; // "systemd" or "process"
    virtual const std::string &program() const = 0; // the service program it runs
    // Installed for automatic start (the next boot, or the next session).
    virtual ServiceOutcome install() = 0;
    // Success also when it runs already.
    virtual ServiceOutcome start() = 0;
    // Waits (a few seconds at most) until the running service has ended.
    virtual ServiceOutcome stop() = 0;
    // Stops it and takes it out of automatic start.
    virtual ServiceOutcome disable() = 0;
    // The service runs now (by default: its stop event is held).
    virtual bool running();
};

// The back end for this machine, for the given service program.
std::unique_ptr<ServiceControl> makeServiceControl(const std::string &programPath);
std::unique_ptr<ServiceControl> makeProcessServiceControl(const std::string &programPath);
std::unique_ptr<ServiceControl> makeSystemdServiceControl(const std::string &programPath);

// The folder of the applet module (liblcs.so): the library's own folder, or
// for a program that carries the engine, the folder beside it that holds
// liblcs.so (its own, else ../lib).
std::string appletModuleDirectory();
// Test seam: programs that carry the engine statically (tests) name the
// folder of the build's liblcs.so.
void setAppletModuleDirectoryForTests(const std::string &directory);
// The service program: the applet module's folder followed by "lcsserv".
std::string serviceProgramPath();

// The service runs: some live process holds the stop event.
bool serviceRunning();

// Test seam for the systemd back end: the folder it writes its own unit
// into (/etc/systemd/system) and the folders where it looks for an
// installed one first.
void setSystemdUnitFoldersForTests(const std::string &written, const std::vector<std::string> &installed);

} // namespace kavtec::lcs
