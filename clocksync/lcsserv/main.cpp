// lcsserv: the time service. It loads the applet module liblcs.so from its
// own folder, asks AutoMode, and runs SyncClock once (mode 1) or every
// ContinuousTimerValue milliseconds (mode 2) until a run reports that the
// network failed. While it runs it holds the named event
// "Lumetra_ChronoSet_Stop_Event"; it ends when that is signalled or on
// SIGTERM / SIGINT. It writes nothing itself: the module logs its events.
//
// LCSSERV_INTERVAL_MS, when set, replaces the interval (tests).
#include "kavtec/lcs.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/names.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

constexpr const char *kStopEvent = "Lumetra_ChronoSet_Stop_Event";

// The applet module beside the program, by its absolute path only.
void *loadModule()
{
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return nullptr;
    const std::string beside = (self.parent_path() / "liblcs.so").string();
    return ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

int main()
{
    // Signals are taken by one thread that turns them into the stop event.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (kavtec::ipc::NamedEvent::exists(kStopEvent))
        return 0; // one service per desktop: it runs already
    kavtec::ipc::NamedEvent stop(kStopEvent);
    if (!stop.valid()) {
        const std::string dir = kavtec::ipc::detail::runDirPath();
        std::fprintf(stderr, "lcsserv: cannot make the stop event in the runtime folder %s: it must be a "
                             "folder of this user's alone\n",
                     dir.c_str());
        return 2;
    }

    void *module = loadModule();
    if (!module)
        return 3;
    auto autoMode = reinterpret_cast<AutoModeFn>(::dlsym(module, "AutoMode"));
    auto syncClock = reinterpret_cast<SyncClockFn>(::dlsym(module, "SyncClock"));
    auto interval = reinterpret_cast<ContinuousTimerValueFn>(::dlsym(module, "ContinuousTimerValue"));
    if (!autoMode || !syncClock || !interval)
        return 3;

    std::thread([&stop, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        stop.signal();
    }).detach();

    switch (autoMode()) {
    case 1:
        syncClock();
        break;
    case 2: {
        const char *fixed = std::getenv("LCSSERV_INTERVAL_MS");
        for (;;) {
            if (syncClock() == 0)
                break; // the network failed: continuous updates end (event 1010)
            int wait = fixed && *fixed ? std::atoi(fixed) : interval();
            // A stored accuracy so large that the interval wraps below zero
            // waits as long as one wait can, rather than running unpaced.
            if (wait <= 0)
                wait = INT32_MAX;
            if (stop.wait(wait))
                break;
        }
        break;
    }
    default:
        break;
    }
    // The module stays loaded until exit, as the service's calls may leave
    // nothing behind that it would need to wait for.
    return 0;
}
