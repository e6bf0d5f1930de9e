/*
 * Finds the PBKDF2 iteration bounds for a realm by asking the machine's registry database at each
 * call. If that cannot be opened, the built-in 4096 to 1048576 apply.
 */
#include "krb5/config/iteration_limits.h"

#include "krb5/config/config.h"
#include "krb5/config/registry_values.h"
#include "platform/registry/registry.h"

#include <memory>
#include <string>

namespace kavtec::krb5::config {

IterationLimits iterationLimits(std::string_view realm)
{
    IterationLimits limits;
    std::unique_ptr<reg::Store> machine;
    if (reg::Store::open(reg::Scope::Machine, machine) != reg::Status::Ok)
        return limits;
    const std::string realmDefaults = joinKey(joinKey(kRealmsKey, realm), "DEFAULTS");
    // The bounds are looked up separately, so the minimum may come from the realm and the maximum
    // from the machine.
    auto read = [&](std::string_view name) {
        std::optional<uint32_t> v;
        if (!realm.empty())
            v = readDword(*machine, realmDefaults, name);
        if (!v)
            v = readDword(*machine, kDefaultsKey, name);
        return v;
    };
    if (auto v = read("PBKDF2MinIterations"))
        limits.minimum = *v == 0 ? 1 : *v;
    if (auto v = read("PBKDF2MaxIterations"))
        limits.maximum = *v;
    return limits;
}

} // namespace kavtec::krb5::config
