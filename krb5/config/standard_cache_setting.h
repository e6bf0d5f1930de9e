// The StandardCache setting as stored: the user's value (HKEY_CURRENT_USER,
// which wins, even empty) and the machine's template value.
#pragma once

#include <optional>
#include <string>

namespace kavtec::krb5::config {

struct StandardCacheValues {
    std::optional<std::string> user;    // missing: the machine's value holds
    std::optional<std::string> machine; // missing: off
};
// Both values read fresh from the stores; a store that cannot be opened
// reads as missing.
StandardCacheValues readStandardCacheValues();
// Writes the user's value ("" is stored as an empty string: off) and reloads
// the configuration. false when the user's store did not take it.
bool storeUserStandardCache(const std::string &value);

} // namespace kavtec::krb5::config
