// Where each scope's database lives, and the typed convenience forms.
#include "platform/registry/registry.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace kavtec::reg {

Store::~Store() = default;

namespace {

std::string envDir(const char *name)
{
    const char *v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string();
}

std::string homeDir()
{
    if (std::string home = envDir("HOME"); !home.empty())
        return home;
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

} // namespace

std::string Store::pathOf(Scope scope)
{
    std::string dir;
    if (scope == Scope::Machine) {
        dir = envDir("KAVTEC_MACHINE_DIR");
        if (dir.empty())
            dir = "/var/lib/kavtec";
    } else {
        dir = envDir("KAVTEC_USER_DIR");
        if (dir.empty()) {
            // XDG_CONFIG_HOME counts only when absolute, as the base-directory rules say.
            std::string config = envDir("XDG_CONFIG_HOME");
            if (config.empty() || config[0] != '/') {
                std::string home = homeDir();
                if (home.empty())
                    return {};
                config = home + "/.config";
            }
            dir = config + "/kavtec";
        }
    }
    return dir + "/registry.db";
}

Status Store::getString(std::string_view key, std::string_view name, std::string &out)
{
    Value v;
    if (Status s = getValue(key, name, v); s != Status::Ok)
        return s;
    if (v.type != REG_SZ && v.type != REG_EXPAND_SZ)
        return Status::Error;
    // The text ends at its terminating NUL (stored data may lack one, or be
    // empty).
    std::string_view text(reinterpret_cast<const char *>(v.data.data()), v.data.size());
    out.assign(text.substr(0, text.find('\0')));
    return Status::Ok;
}

Status Store::getDword(std::string_view key, std::string_view name, uint32_t &out)
{
    Value v;
    if (Status s = getValue(key, name, v); s != Status::Ok)
        return s;
    if (v.type != REG_DWORD || v.data.size() != 4)
        return Status::Error;
    out = uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 | uint32_t(v.data[3]) << 24;
    return Status::Ok;
}

Status Store::setString(std::string_view key, std::string_view name, std::string_view text, uint32_t type)
{
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return setValue(key, name, type, data);
}

Status Store::setDword(std::string_view key, std::string_view name, uint32_t value)
{
    const uint8_t data[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return setValue(key, name, REG_DWORD, data);
}

} // namespace kavtec::reg
