// kvk profiles lists the principal profiles of this user (the manager's
// tabs); kvk switch NAME makes one the desktop's active profile, as the
// manager's Set As Active Profile does.
#pragma once

#include <string>
#include <vector>

namespace kvk {

int profilesCommand(const std::vector<std::string> &args);
int switchCommand(const std::vector<std::string> &args);

} // namespace kvk
