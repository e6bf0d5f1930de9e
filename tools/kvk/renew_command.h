// kvk renew: renews the ticket-granting ticket now, keeps renewing it in the
// background until its renew-till, or keeps it fresh while a command runs.
#pragma once

#include <string>
#include <vector>

namespace kvk {

int renewCommand(const std::vector<std::string> &args);

} // namespace kvk
