// The protocol defaults record: the built-in values, reading a DEFAULTS key
// with fallbacks, and writing one.
#pragma once

#include <vector>

#include <kavtec/kvkrb5.h>

#include "krb5/config/registry_values.h"
#include "platform/registry/registry.h"

#include <string_view>

namespace kavtec::krb5::config {

CfgDefaults builtinDefaults();

// Reads the eleven values of a DEFAULTS key. Each value that is missing (or
// cannot be read: wrong type, longer than its width) takes fallback's value
// and sets its bit in the result's flags.
CfgDefaults readDefaults(reg::Store &store, std::string_view key, const CfgDefaults &fallback);
CfgDefaults readDefaults(const ValueSet &values, const CfgDefaults &fallback);
// ASEncTypes of a DEFAULTS key: the encryption types the initial request
// offers (REG_BINARY, 1 to 19 bytes, one type per byte); empty when absent
// or of another type or size.
std::vector<uint8_t> readInitialEncTypes(reg::Store &store, std::string_view key);
// AddresslessTickets of a DEFAULTS key (REG_DWORD): 1 or 0, -1 when absent
// or of another type or size.
int8_t readAddressless(reg::Store &store, std::string_view key);

// Writes the values that mask selects (TGSEncTypes only with both 0x80 and
// 0x200, TKTEncTypes only with both 0x100 and 0x400); a value whose bit is
// set in values.flags is deleted instead. Runs inside the caller's
// transaction; write failures are ignored, as the store's writers promise.
void writeDefaults(reg::Store &store, std::string_view key, uint32_t mask, const CfgDefaults &values);

} // namespace kavtec::krb5::config
