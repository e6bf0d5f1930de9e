/*
 * Gathers the manager's options into one structure and writes back only those that differ. The
 * standard cache goes through the Kerberos library, CloseToTray through the user's registry store,
 * and the rest through their own helpers. writeOptions() sets the standard cache first, so its
 * failure leaves the other options unwritten.
 */
#include "manager/core/options.h"

#include "manager/core/auto_renewal.h"
#include "manager/core/autostart.h"
#include "manager/core/library.h"
#include "manager/core/settings.h"

#include "platform/registry/registry.h"

#include <kavtec/kvkrb5.h>

#include <QObject>

#include <memory>

namespace kvkapps {

namespace {

using kavtec::reg::Scope;
using kavtec::reg::Status;
using kavtec::reg::Store;

// Gives the text that readOptions() turns back into a choice. A file name of blanks alone becomes
// empty, the same text as Off.
QString settingOf(const Options &o)
{
    switch (o.standardCache) {
    case Options::StandardCache::Off: return QString();
    case Options::StandardCache::Default: return QStringLiteral("default");
    case Options::StandardCache::File: return o.standardCacheFile.trimmed();
    }
    return QString();
}

} // namespace

bool readCloseToTraySetting()
{
    std::unique_ptr<Store> user;
    // Closing to the tray is the default: 1 stands when the store does not open or lacks the key.
    uint32_t value = 1;
    if (Store::open(Scope::User, user) == Status::Ok && user->keyExists(kSettingsKey))
        user->getDword(kSettingsKey, "CloseToTray", value);
    return value != 0;
}

Options readOptions()
{
    Options o;
    o.autoRenew = readAutoRenewSetting();
    o.closeToTray = readCloseToTraySetting();
    o.startAtLogin = startsAtLogin();
    LibString value;
    if (k5ccGetStandardCache(value.out(), nullptr) == K5_OK && value) {
        const QString v = value.qstr();
        if (v == QLatin1String("default"))
            o.standardCache = Options::StandardCache::Default;
        else if (!v.isEmpty()) {
            o.standardCache = Options::StandardCache::File;
            o.standardCacheFile = v;
        }
    }
    return o;
}

DefaultStandardCache defaultStandardCache()
{
    LibString path, why;
    DefaultStandardCache d;
    if (k5ccDefaultStandardPath(path.out(), why.out()) == K5_OK && path) {
        d.isFile = true;
        d.text = path.qstr();
    } else {
        // Without a default file the text carries the library's reason instead of a path.
        d.text = why.qstr();
    }
    return d;
}

int32_t writeOptions(const Options &before, const Options &after, const QString &program, QString &why)
{
    const QString setting = settingOf(after);
    // The choice is compared as well as the text, since a file named "default" yields the same
    // text as Default.
    if (setting != settingOf(before) || after.standardCache != before.standardCache) {
        LibString reason;
        if (const int32_t rc = k5ccSetStandardCache(setting.toUtf8().constData(), reason.out()); rc != K5_OK) {
            why = reason.qstr();
            return rc;
        }
    }
    if (after.autoRenew != before.autoRenew)
        writeAutoRenewSetting(after.autoRenew);
    if (after.closeToTray != before.closeToTray) {
        std::unique_ptr<Store> user;
        if (Store::open(Scope::User, user) == Status::Ok)
            user->setDword(kSettingsKey, "CloseToTray", after.closeToTray ? 1 : 0);
    }
    // The entry is touched only when the choice changed. A failure here comes after the other
    // changes were handled, and they are not undone.
    if (after.startAtLogin != before.startAtLogin && !setStartAtLogin(after.startAtLogin, program)) {
        why = QObject::tr("The start-at-login entry %1 cannot be written.").arg(autostartEntryPath());
        return K5_E_FILE_CREATE;
    }
    return K5_OK;
}

} // namespace kvkapps
