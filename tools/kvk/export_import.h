// kvk export [--cache NAME] [FILE] and kvk import FILE (arguments after the
// command); each returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace kvk {

int exportCache(const std::vector<std::string> &args);
int importCache(const std::vector<std::string> &args);

} // namespace kvk
