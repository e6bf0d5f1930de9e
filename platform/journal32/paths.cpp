/*
 * Works out where the default log and the message catalogs are found, from the environment first
 * and from library-relative or fixed places otherwise. Paths are built bottom up: the
 * registrations ask for a shipped catalog, which asks for the message folder, so one override
 * there moves them all. Nothing is cached, so a changed environment shows on the next call.
 */
#include "platform/journal32/paths.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace kavtec::journal {

namespace {

std::string envOr(const char *name, const char *fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}

Registration registration(const char *name, uint32_t number)
{
    Registration r;
    r.name = name;
    r.fields.number = number;
    r.fields.logged = 1;
    r.fields.viewed = 1;
    std::string file = shippedCatalog(number);
    if (file.size() < sizeof r.fields.messageFile)
        std::memcpy(r.fields.messageFile, file.c_str(), file.size() + 1);
    return r;
}

} // namespace

std::string defaultLogPath()
{
    return envOr("KAVTEC_MACHINE_DIR", "/var/lib/kavtec") + "/qnevent.qel";
}

std::string messageDir()
{
    const char *env = std::getenv("KAVTEC_MESSAGE_DIR");
    if (env && *env)
        return env;
    Dl_info info{};
    // The address of this very function tells the loader which library it came from, so the folder
    // follows an installation to another prefix.
    if (dladdr(reinterpret_cast<void *>(&messageDir), &info) && info.dli_fname) {
        std::string lib = info.dli_fname;
        size_t slash = lib.rfind('/');
        std::string dir = slash == std::string::npos ? "." : lib.substr(0, slash);
        std::string candidate = dir + "/../share/kavtec/messages";
        char resolved[PATH_MAX];
        // realpath fails, for one, when the folder does not exist; the path then keeps its ".."
        // step.
        if (::realpath(candidate.c_str(), resolved))
            return resolved;
        return candidate;
    }
    return "/usr/share/kavtec/messages";
}

std::string shippedCatalog(uint32_t source)
{
    return messageDir() + "/source-" + std::to_string(source) + ".qnc";
}

std::vector<Registration> defaultRegistrations()
{
    return {registration("ChronoSet", 45), registration("Localization", 43)};
}

} // namespace kavtec::journal
