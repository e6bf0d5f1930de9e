#include "clocksync/applet/applet_module.h"

#include "clocksync/engine/engine.h"
#include "clocksync/service/service_control.h"
#include "platform/clock/system_clock.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace kavtec::lcs {

namespace {
std::atomic<int> privilege{-1};
std::mutex runMutex;
// Never destroyed: a std::thread that is still joinable when it is destroyed
// ends the process, and the order of the module's static destructors and its
// unload function is not ours to choose. Whoever started a run joins it
// (the page as it goes, the module at unload).
std::thread &runThread = *new std::thread;
std::atomic<bool> running{false};
} // namespace

const Module &appletModule()
{
    static const Module module = [] {
        Module m = moduleOf(reinterpret_cast<const void *>(&appletModule), kAppletVersion);
        // Linked into a program (the tests): the module beside the service.
        if (m.path.find("liblcs.so") == std::string::npos)
            m.path = appletModuleDirectory() + "/liblcs.so";
        return m;
    }();
    return module;
}

bool timePrivilege()
{
    int known = privilege;
    if (known < 0) {
        known = clk::hasTimePrivilege() ? 1 : 0;
        privilege = known;
    }
    return known == 1;
}

void setTimePrivilegeForTests(int privileged) { privilege = privileged; }

void startPageRun(const ServerSettings &settings)
{
    std::lock_guard lock(runMutex);
    if (running)
        return;
    if (runThread.joinable())
        runThread.join();
    running = true;
    runThread = std::thread([settings] {
        RunSynchronization(&settings);
        running = false;
    });
}

bool pageRunActive() { return running; }

void waitForPageRun()
{
    std::lock_guard lock(runMutex);
    if (runThread.joinable())
        runThread.join();
}

const uint32_t kHelpIds[] = {
    1000, 1000, 1001, 1000, 1002, 1000, 1003, 1000, 1004, 1028, 1015, 1028, 1031, 1028, 1005, 1004,
    1006, 1005, 1007, 1006, 1008, 1006, 1010, 1006, 1011, 1009, 1012, 1010, 1013, 1011, 1014, 1012,
    1016, 1013, 1017, 1014, 1018, 1015, 1019, 1016, 1020, 1016, 1021, 1018, 1022, 1019, 1023, 1020,
    1024, 1021, 1025, 1022, 1027, 1022, 1026, 1023, 1028, 1025, 1029, 1026, 1030, 1026, 0,    0,
};

} // namespace kavtec::lcs
