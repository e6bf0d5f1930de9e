// lcs service status: the time service and its last run at a glance.
#pragma once

namespace kavtec::lcs {

// Prints whether the service runs (and under which back end), its mode and
// interval, the last correction and its time, and the last error. Exit
// status as systemctl status gives it: 0 running, 3 not running.
int printServiceStatus();

} // namespace kavtec::lcs
