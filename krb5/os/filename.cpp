// Placing and comparing credentials cache file names.
#include <kavtec/kvkrb5.h>

#include "krb5/config/config.h"
#include "krb5/core/process.h"

#include <cstring>
#include <new>
#include <string>

namespace {

std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The full name: absolute names ("/...") stay; others go into the
// configured user directory (variables expanded, trailing "/" removed, its
// letter case kept since case names another directory here), else into the
// directory of the library's file.
std::string qualify(const char *name)
{
    if (name != nullptr && name[0] == '/')
        return name;
    std::string base = kavtec::krb5::moduleDirectory();
    const std::string dir = kavtec::krb5::expandVariables(kavtec::krb5::config::userDir());
    if (!dir.empty()) {
        base = dir;
        // Trailing separators go; a "\\" from a configuration written for
        // another system counts as one.
        while (!base.empty() && (base.back() == '/' || base.back() == '\\'))
            base.pop_back();
    }
    if (name == nullptr)
        return base;
    return base + "/" + name;
}

} // namespace

extern "C" {

KVKRB5_API int32_t k5osQualifyFileName(const char *name, char **out) noexcept
{
    if (out == nullptr)
        return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    try {
        const std::string full = qualify(name);
        if (full.size() >= UINT32_MAX)
            return K5_E_NO_MEMORY;
        auto *copy = static_cast<char *>(kvMalloc(uint32_t(full.size() + 1)));
        if (copy == nullptr)
            return K5_E_NO_MEMORY;
        std::memcpy(copy, full.c_str(), full.size() + 1);
        *out = copy;
        return 0;
    } catch (const std::bad_alloc &) {
        return K5_E_NO_MEMORY;
    } catch (...) {
        return K5_E_GENERAL_FAILURE;
    }
}

KVKRB5_API int32_t k5osCompareFileName(const char *a, const char *b) noexcept
{
    try {
        return lower(qualify(a)) == lower(qualify(b)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

KVKRB5_API int32_t k5osMakeSafeFilename(char *name, int32_t keepDots) noexcept
{
    if (name == nullptr)
        return 0;
    auto forbidden = [&](char c) {
        if (std::strchr("/:*?\"<>|", c) != nullptr)
            return true;
        return keepDots == 0 ? c == '.' : c == '\\';
    };
    char *to = name;
    for (const char *from = name; *from != '\0';) {
        if (forbidden(*from)) {
            while (*from != '\0' && forbidden(*from))
                ++from;
            *to++ = ' ';
        } else {
            *to++ = *from++;
        }
    }
    *to = '\0';
    return 0;
}

} // extern "C"
