/*
 * Turns a typed principal name into a principal the library can use. The text is split at its
 * unescaped separators, a realm is chosen for it, and the parts go to k5BuildPrincipal.
 * principalFromTyped drives the other functions and passes mappedRealmOfHost on as the host
 * lookup, so the configuration is read only for a two-part name typed without a realm. The
 * functions share no state, and text that cannot be used ends in kNotAName with the reason in *why
 * when the caller gave a place for it.
 */
#include "tools/kvk/service_name.h"

#include <cctype>
#include <cstring>

namespace kvk {

namespace {

// The cast keeps bytes above 127 from reaching tolower as negative values, for which its behaviour
// is undefined.
bool equalNoCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::optional<TypedName> splitTypedName(const std::string &text, std::string *why)
{
    TypedName out;
    // One empty component is there from the start, so back() below is valid and empty text fails
    // the check for empty components.
    out.components.emplace_back();
    bool inRealm = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string &into = inRealm ? out.realm : out.components.back();
        // An escaped separator stays in its part: a\/b is the single component a/b. A backslash at
        // the very end has nothing to escape and is kept as a character.
        if (c == '\\' && i + 1 < text.size()) {
            into.push_back(text[++i]);
        } else if (c == '@' && !inRealm) {
            // Only the first plain @ starts the realm; a later @ or / belongs to it, so a@B/C has
            // the realm B/C.
            inRealm = true;
        } else if (c == '/' && !inRealm) {
            out.components.emplace_back();
        } else {
            into.push_back(c);
        }
    }
    // This refuses a//b, /b, a/ and @R alike.
    for (const auto &c : out.components)
        if (c.empty()) {
            if (why)
                *why = text.empty() ? "an empty name" : "a name with an empty component: " + text;
            return std::nullopt;
        }
    // inRealm tells "user@", which is refused, from "user", which leaves the realm for the caller
    // to choose.
    if (inRealm && out.realm.empty()) {
        if (why)
            *why = "an empty realm after '@': " + text;
        return std::nullopt;
    }
    return out;
}

std::string realmOfTypedName(const TypedName &name, const std::string &defaultRealm,
                             const std::function<std::string(const std::string &host)> &hostRealm)
{
    if (!name.realm.empty())
        return name.realm;
    if (name.components.size() == 2 && hostRealm)
        if (std::string mapped = hostRealm(name.components[1]); !mapped.empty())
            return mapped;
    return defaultRealm;
}

std::string mappedRealmOfHost(const std::string &host)
{
    // The map's entries, realm by realm.
    std::vector<std::pair<std::string, std::string>> map;
    int32_t count = 0;
    char **realms = nullptr;
    if (k5amGetRealmsList(&count, &realms) == 0 && realms) {
        for (int32_t i = 0; i < count && realms[i]; ++i) {
            CfgRealm *r = nullptr;
            int32_t domainCount = 0;
            char **domains = nullptr;
            // The inner loop stops at the count or at a null entry, whichever comes first. The
            // free below also runs after a failed call, which is why all three variables start out
            // null or zero.
            if (kvCfgGetRealmStruct(realms[i], &r, &domainCount, &domains) == 0)
                for (int32_t d = 0; d < domainCount && domains && domains[d]; ++d)
                    map.emplace_back(domains[d], realms[i]);
            kvCfgFreeRealmStruct(&r, &domainCount, &domains);
        }
        k5amFreeRealmsList(realms);
    }
    // The whole host is compared with the entries of all realms before any domain is tried, so an
    // exact entry wins wherever it stands. Among equal entries the first in the map's order wins.
    for (const auto &[name, realm] : map)
        if (equalNoCase(name, host))
            return realm;
    // Domains from the longest: for a.b.c first .b.c and b.c, then .c and c.
    for (size_t dot = host.find('.'); dot != std::string::npos; dot = host.find('.', dot + 1)) {
        const std::string withDot = host.substr(dot), without = host.substr(dot + 1);
        for (const auto &[name, realm] : map)
            if (equalNoCase(name, withDot))
                return realm;
        for (const auto &[name, realm] : map)
            if (equalNoCase(name, without))
                return realm;
    }
    return {};
}

int32_t principalFromTyped(const std::string &text, const std::string &defaultRealm, Principal **out,
                           std::string *why)
{
    *out = nullptr;
    const auto name = splitTypedName(text, why);
    if (!name)
        return kNotAName;
    const std::string realm = realmOfTypedName(*name, defaultRealm, mappedRealmOfHost);
    if (realm.empty()) {
        if (why)
            *why = "no realm for " + text + " (no default realm is configured)";
        return kNotAName;
    }
    const auto &c = name->components;
    const int32_t len = int32_t(realm.size());
    // k5BuildPrincipal takes its components as a variable argument list ended by a null pointer,
    // so each count needs a call of its own.
    switch (c.size()) {
    case 1: return k5BuildPrincipal(out, len, realm.c_str(), c[0].c_str(), nullptr);
    case 2: return k5BuildPrincipal(out, len, realm.c_str(), c[0].c_str(), c[1].c_str(), nullptr);
    case 3: return k5BuildPrincipal(out, len, realm.c_str(), c[0].c_str(), c[1].c_str(), c[2].c_str(), nullptr);
    case 4:
        return k5BuildPrincipal(out, len, realm.c_str(), c[0].c_str(), c[1].c_str(), c[2].c_str(), c[3].c_str(),
                                nullptr);
    default:
        if (why)
            *why = "a name of more than four components: " + text;
        return kNotAName;
    }
}

} // namespace kvk
