// kvk kinit [options] [principal[@realm]]: initial tickets with the options
// kinit users know.
#pragma once

#include <string>
#include <vector>

namespace kvk {

int kinitCommand(const std::vector<std::string> &args);

} // namespace kvk
