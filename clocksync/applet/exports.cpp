// The module's exports and its load and unload.
#include "kavtec/lcs.h"

#include "clocksync/applet/applet_module.h"
#include "clocksync/applet/property_sheet.h"
#include "clocksync/engine/engine.h"
#include "clocksync/engine/event_report.h"
#include "clocksync/engine/messages.h"
#include "clocksync/engine/settings_store.h"
#include "clocksync/service/service_control.h"
#include "common/language.h"
#include "common/module.h"

#define LCS_EXPORT extern "C" __attribute__((visibility("default")))

using namespace kavtec::lcs;

namespace {

constexpr int32_t kAppletIcon = 100;

// The applet module's version, which its language modules must carry. A
// constant: the load function below may run before this file's dynamic
// initialisers, and a computed value would still read 0 then.
constexpr uint64_t kModuleVersion = kAppletVersion;

// Load: the language module ("lcs_"), then the event source, registered
// with the resource module's path as its message file (the event log finds
// the catalog of source 45 from it). Unload: both released. Sockets need no
// start-up on this platform.
__attribute__((constructor)) void moduleLoad()
{
    Module self = moduleOf(reinterpret_cast<const void *>(&moduleLoad), kModuleVersion);
    LoadLanguageResources(self, "lcs_");
    const ResourceModule *resources = GetResourceModule();
    registerEventSource(resources ? resources->path : self.path);
}

__attribute__((destructor)) void moduleUnload()
{
    waitForPageRun(); // a run started by the page finishes before the module goes
    ReleaseLanguageResources();
    releaseEventSource();
}

// Runs an export's body; an exception never reaches the C caller, which
// gets onFailure instead.
template <class F> int32_t guardedExport(int32_t onFailure, F &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

} // namespace

// A run that could not be made is one without a working network.
LCS_EXPORT int32_t SyncClock(void) noexcept
{
    return guardedExport(0, [] {
        RunSynchronization(nullptr);
        return networkOk() ? 1 : 0;
    });
}

LCS_EXPORT int32_t AutoMode(void) noexcept
{
    return guardedExport(0, [] {
        SettingsKey key(SettingsKey::Access::Read);
        return int32_t(key.number(kAutomatic).value_or(0));
    });
}

// Settings that cannot be read give the interval of the missing value.
LCS_EXPORT int32_t ContinuousTimerValue(void) noexcept
{
    return guardedExport(int32_t(1000 * 43200u), [] {
        SettingsKey key(SettingsKey::Access::Read);
        uint32_t accuracy = key.number(kAccuracy).value_or(1000);
        if (accuracy < 10)
            accuracy = 10;
        return int32_t(accuracy * 43200u);
    });
}

namespace {

int32_t appletMessage(uintptr_t window, uint32_t message, intptr_t, intptr_t lParam2)
{
    (void)window;
    switch (message) {
    case CPL_INIT:
    case CPL_GETCOUNT:
    case CPL_SELECT:
        return 1;
    case CPL_INQUIRE:
        if (auto *info = reinterpret_cast<CPLINFO *>(lParam2)) {
            info->idIcon = kAppletIcon;
            info->idName = IDS_APPLET_NAME;
            info->idInfo = IDS_DESCRIPTION;
            info->lData = 0;
        }
        return 0;
    case CPL_DBLCLK:
        openSheet();
        return 0;
    case CPL_STOP:
    case CPL_EXIT:
        return 0;
    default:
        return 1;
    }
}

} // namespace

LCS_EXPORT int32_t CPlApplet(uintptr_t window, uint32_t message, intptr_t lParam1, intptr_t lParam2) noexcept
{
    // A message that could not be handled answers as an unknown one.
    return guardedExport(1, [&] { return appletMessage(window, message, lParam1, lParam2); });
}
