// Principal names as users type them: "name[/instance...][@REALM]", "\"
// escaping the next character. A name without a realm takes the default
// realm, or for a two-part service name (service/host) whose host the
// domain-to-realm map knows, the host's realm. Dots in an instance never
// start a realm ("host/127.0.0.1" stays in the default realm).
#pragma once

#include <kavtec/kvkrb5.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvk {

struct TypedName {
    std::vector<std::string> components;
    std::string realm; // empty when none was typed
};

// nullopt with *why for an empty name or an empty component.
std::optional<TypedName> splitTypedName(const std::string &text, std::string *why);

// The realm a name stands in: its own, else the mapped realm of a two-part
// name's host (hostRealm returns "" for a host the map does not know), else
// defaultRealm.
std::string realmOfTypedName(const TypedName &name, const std::string &defaultRealm,
                             const std::function<std::string(const std::string &host)> &hostRealm);

// The realm the configuration's domain-to-realm map gives host: the host
// itself, then its domains from the longest, "" when none is mapped.
std::string mappedRealmOfHost(const std::string &host);

// The principal of text in the rules above; 0 or the library's code, or
// kNotAName (with *why) for text that is no name.
constexpr int32_t kNotAName = -1;
int32_t principalFromTyped(const std::string &text, const std::string &defaultRealm, Principal **out,
                           std::string *why);

} // namespace kvk
