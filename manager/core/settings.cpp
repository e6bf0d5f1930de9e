#include "manager/core/settings.h"

#include "platform/registry/registry.h"

#include <memory>

namespace kvkapps {

using kavtec::reg::Scope;
using kavtec::reg::Status;
using kavtec::reg::Store;

WindowSettings readWindowSettings()
{
    WindowSettings s;
    std::unique_ptr<Store> user;
    if (Store::open(Scope::User, user) != Status::Ok || !user->keyExists("SOFTWARE\\Lumetra\\KAVTEC") ||
        !user->keyExists(kSettingsKey))
        return s;
    uint32_t value = 0;
    s.clearOnShutdown = user->getDword(kSettingsKey, "ClearOnShutdown", value) == Status::Ok && value == 1;
    if (user->getDword(kSettingsKey, "ShowToolbar", value) != Status::Ok)
        s.showToolbar = true;
    else
        s.showToolbar = value == 1;
    return s;
}

void writeWindowSettings(const WindowSettings &settings)
{
    std::unique_ptr<Store> user;
    if (Store::open(Scope::User, user) != Status::Ok)
        return;
    user->transaction([&](Store &store) {
        if (store.setDword(kSettingsKey, "ClearOnShutdown", settings.clearOnShutdown ? 1 : 0) != Status::Ok)
            return Status::Error;
        return store.setDword(kSettingsKey, "ShowToolbar", settings.showToolbar ? 1 : 0);
    });
}

} // namespace kvkapps
