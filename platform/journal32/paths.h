// Where the default log and the suite's message catalogs live.
#pragma once

#include "platform/journal32/log_file.h"

#include <string>
#include <vector>

namespace kavtec::journal {

// $KAVTEC_MACHINE_DIR/qnevent.qel, default /var/lib/kavtec/qnevent.qel.
std::string defaultLogPath();

// $KAVTEC_MESSAGE_DIR, else share/kavtec/messages beside the library's
// folder (<prefix>/lib/libjournal32.so -> <prefix>/share/kavtec/messages).
std::string messageDir();

// The catalog the suite ships for a source number (it may not exist).
std::string shippedCatalog(uint32_t source);

// The registrations a new log starts with: "ChronoSet" (45) and
// "Localization" (43), logged and viewed, with the shipped catalogs.
std::vector<Registration> defaultRegistrations();

} // namespace kavtec::journal
