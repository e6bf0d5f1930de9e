// The bounds on the PBKDF2 iteration count a KDC may name for a password
// key (the AES types' string-to-key parameters). Too few iterations make a
// recorded exchange cheap to attack; too many cost seconds of CPU each
// round. A realm widens either bound in its DEFAULTS key, the machine in
// DEFAULTS: REG_DWORD values PBKDF2MinIterations and PBKDF2MaxIterations.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavtec::krb5::config {

inline constexpr uint32_t kDefaultMinIterations = 4096;
inline constexpr uint32_t kDefaultMaxIterations = 1u << 20;

struct IterationLimits {
    uint32_t minimum = kDefaultMinIterations;
    uint32_t maximum = kDefaultMaxIterations;
};

// The limits for realm, read from the registry when asked (a KDC rarely
// names a count outside the defaults, so the loaded configuration does not
// carry them). The realm's values first, then the machine's, then the
// defaults; a minimum of 0 counts as 1.
IterationLimits iterationLimits(std::string_view realm);

} // namespace kavtec::krb5::config
