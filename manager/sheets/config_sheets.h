// The configuration sheets of the manager: "Configuration" (command 106,
// administrators only), a realm's own "Configuration" sheet and
// "Preferences" (command 120).
#pragma once

#include <string>

class QWidget;

namespace kvkapps::sheets {

// The realms and the machine defaults.
int runConfigurationSheet(QWidget *owner);
// One realm's KDCs, hosts and defaults.
int runRealmSheet(QWidget *owner, const std::string &realm);
// The user's principals, default lifetime and folder.
int runPreferencesSheet(QWidget *owner);

} // namespace kvkapps::sheets
