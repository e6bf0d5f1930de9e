#include "krb5/core/process.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kavtec::krb5 {

std::string loginName()
{
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd *found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0')
        return found->pw_name;
    for (const char *name : {"USER", "LOGNAME"})
        if (const char *v = std::getenv(name); v != nullptr && v[0] != '\0')
            return v;
    return {};
}

std::string moduleDirectory()
{
    std::string path;
    Dl_info info;
    if (::dladdr(reinterpret_cast<void *>(&moduleDirectory), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] == '/')
        path = info.dli_fname;
    if (path.empty()) {
        char self[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0)
            path.assign(self, size_t(n));
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string() : path.substr(0, slash);
}

std::string expandVariables(std::string_view text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        size_t nameStart = 0, nameEnd = std::string_view::npos, next = 0;
        if (c == '%') {
            nameStart = i + 1;
            nameEnd = text.find('%', nameStart);
            next = nameEnd + 1;
        } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
            nameStart = i + 2;
            nameEnd = text.find('}', nameStart);
            next = nameEnd + 1;
        }
        if (nameEnd != std::string_view::npos && nameEnd > nameStart) {
            const std::string name(text.substr(nameStart, nameEnd - nameStart));
            if (const char *value = std::getenv(name.c_str())) {
                out += value;
                i = next;
                continue;
            }
            // Not set: keep the reference as written and go on after it.
            out.append(text.substr(i, next - i));
            i = next;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace kavtec::krb5
