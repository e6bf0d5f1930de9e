#include "clocksync/service/service_control.h"

#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

namespace kavtec::lcs {

namespace {
std::string overriddenDirectory;
}

void setAppletModuleDirectoryForTests(const std::string &directory) { overriddenDirectory = directory; }

std::string appletModuleDirectory()
{
    if (!overriddenDirectory.empty())
        return overriddenDirectory;
    Dl_info info{};
    namespace fs = std::filesystem;
    if (::dladdr(reinterpret_cast<void *>(&appletModuleDirectory), &info) && info.dli_fname) {
        fs::path self = fs::absolute(info.dli_fname);
        if (self.filename().string().starts_with("liblcs.so"))
            return self.parent_path().string();
    }
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return ".";
    fs::path dir = exe.parent_path();
    if (fs::exists(dir / "liblcs.so", ec))
        return dir.string();
    return (dir.parent_path() / "lib").string();
}

std::string serviceProgramPath() { return appletModuleDirectory() + "/lcsserv"; }

} // namespace kavtec::lcs
