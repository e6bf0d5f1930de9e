// kvk klist [-e] [-f] [-v] [-l|-A] [-s] [-c CACHE]: the tickets of a cache.
#pragma once

#include <string>
#include <vector>

namespace kvk {

int klistCommand(const std::vector<std::string> &args);

} // namespace kvk
