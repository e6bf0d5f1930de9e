#include "common/module.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

std::string Module::directory() const
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Module::baseName() const
{
    auto slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = file.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

std::uint64_t packVersion(unsigned major, unsigned minor, unsigned build, unsigned revision)
{
    return (std::uint64_t(major & 0xFFFF) << 48) | (std::uint64_t(minor & 0xFFFF) << 32) |
           (std::uint64_t(build & 0xFFFF) << 16) | std::uint64_t(revision & 0xFFFF);
}

std::string versionText(std::uint64_t v)
{
    return std::to_string(unsigned(v >> 48)) + "." + std::to_string(unsigned((v >> 32) & 0xFFFF)) + "." +
           std::to_string(unsigned((v >> 16) & 0xFFFF));
}

static std::string programPath()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, size_t(n));
}

Module moduleOf(const void *address, std::uint64_t fileVersion)
{
    Module module;
    module.fileVersion = fileVersion;
    Dl_info info{};
    if (address && dladdr(address, &info) && info.dli_fname && info.dli_fname[0]) {
        // The main program appears under the name it was started with;
        // a shared library under the path it was loaded from.
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved)) {
            std::string path = resolved;
            std::string program = programPath();
            module.path = path;
            if (!program.empty() && path == program)
                module.path = program;
            return module;
        }
    }
    module.path = programPath();
    return module;
}
