#include "krb5/ccache/refusal.h"

#include "krb5/core/export_guard.h"

#include <kavtec/kvkrb5.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kavtec::krb5::ccache {

namespace {
thread_local std::string refusal;
} // namespace

void noteRefusal(std::string text) { refusal = std::move(text); }
void clearRefusal() { refusal.clear(); }
std::string lastRefusal() { return refusal; }

std::string systemRefusal(const std::string &path, int error)
{
    if (error == ELOOP)
        return path + " is a symbolic link";
    std::string text = path + ": " + std::strerror(error);
    if (error == ENOENT) {
        const size_t slash = path.rfind('/');
        struct stat st;
        if (slash != std::string::npos && slash > 0 && ::stat(path.substr(0, slash).c_str(), &st) != 0)
            text += " (the folder " + path.substr(0, slash) + " does not exist)";
    }
    return text;
}

std::string fileRefusal(const std::string &path, const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return path + " is a symbolic link";
    if (!S_ISREG(st.st_mode))
        return path + " is not a plain file";
    if (st.st_uid != ::geteuid())
        return path + " is owned by uid " + std::to_string(st.st_uid) + ", not by this user (uid " +
               std::to_string(::geteuid()) + ")";
    if (st.st_nlink != 1)
        return path + " has " + std::to_string(st.st_nlink) + " names (hard links)";
    return {};
}

} // namespace kavtec::krb5::ccache

extern "C" KVKRB5_API int32_t k5ccLastRefusal(char **detail) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!detail)
            return K5_E_INVALID_ARGUMENT;
        *detail = nullptr;
        const std::string text = kavtec::krb5::ccache::lastRefusal();
        if (text.empty())
            return 0;
        auto *out = static_cast<char *>(k5Malloc(uint32_t(text.size() + 1)));
        if (!out)
            return K5_E_NO_MEMORY;
        std::memcpy(out, text.c_str(), text.size() + 1);
        *detail = out;
        return 0;
    });
}
