// Start at login: the XDG autostart entry ($XDG_CONFIG_HOME, else
// ~/.config, /autostart/kvkapps.desktop) that starts the manager hidden in
// the tray when the user's session begins.
#pragma once

#include <QString>

namespace kvkapps {

QString autostartEntryPath();
bool startsAtLogin();
// Writes (with program, started with --hidden) or removes the entry; false
// when the file could not be written or removed.
bool setStartAtLogin(bool on, const QString &program);

} // namespace kvkapps
