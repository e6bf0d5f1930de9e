// The manager's options as the Options dialog shows them: automatic
// renewal (KAPPS "AutoRenew"), closing to the tray (KAPPS "CloseToTray"),
// start at login (the XDG autostart entry) and the library's StandardCache
// setting, the file the desktop's other Kerberos programs read, which the
// library keeps in step with the active profile.
#pragma once

#include <QString>

#include <cstdint>

namespace kvkapps {

struct Options {
    bool autoRenew = true;
    bool closeToTray = true;
    bool startAtLogin = false;
    enum class StandardCache { Off, Default, File };
    StandardCache standardCache = StandardCache::Off;
    QString standardCacheFile; // with StandardCache::File: the full path
};

Options readOptions();

// KAPPS "CloseToTray" (REG_DWORD): anything but 0 hides; missing hides.
bool readCloseToTraySetting();

// What "default" stands for now: the file, or (with isFile false) the
// library's reason why the default names no file this suite can write.
struct DefaultStandardCache {
    bool isFile = false;
    QString text;
};
DefaultStandardCache defaultStandardCache();

// Stores what differs from before, the standard cache first: a value the
// library refuses stores nothing. 0, or the library's code with the reason
// in why (K5_E_FILE_CREATE for an autostart entry that cannot be written).
int32_t writeOptions(const Options &before, const Options &after, const QString &program, QString &why);

} // namespace kvkapps
