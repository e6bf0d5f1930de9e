// A copy of the loaded configuration kept in the runtime folder, so that a
// process start whose registry databases are byte for byte as they were at
// an earlier load takes the configuration from the copy instead of from
// SQLite (opening and parsing both databases costs most of a start-up).
//
// The copy names the two database files and a digest of their whole
// content; it is used only while both files hold exactly those bytes and
// neither has a journal beside it (a write in progress, or one a crash left
// to roll back). A load that read the databases saves a copy only when the
// files were the same before and after its read, so a write racing the load
// never ends up in a copy.
#pragma once

#include "krb5/config/config.h"

#include <optional>

namespace kavtec::krb5::config {

struct DatabaseState {
    std::string path;
    uint64_t size = 0;
    uint64_t digest = 0;
    bool operator==(const DatabaseState &) const = default;
};

// Both databases (machine, user) as they are now; nullopt when either is
// missing, unreadable or in the middle of a write.
struct RegistryState {
    DatabaseState machine, user;
    bool operator==(const RegistryState &) const = default;
};
std::optional<RegistryState> registryState();

// The configuration saved for state, when there is one.
bool readSavedConfig(const RegistryState &state, LoadedConfig &out);
// Saves cfg as what state loads to; failures are silent (the next start
// reads the databases again).
void saveConfig(const RegistryState &state, const LoadedConfig &cfg);

} // namespace kavtec::krb5::config
