// Message texts handed out by number.
#include <kavtec/kvkrb5.h>

#include "krb5/core/messages.h"

#include <cstring>
#include <new>
#include <string>

namespace {
constexpr size_t kMaxCharacters = 254;
}

extern "C" KVKRB5_API char *k5osRCString(int32_t id, char **out) noexcept
{
    if (out != nullptr)
        *out = nullptr;
    try {
        std::string text = kavtec::krb5::messageFor(id);
        if (text.size() > kMaxCharacters)
            text.resize(kMaxCharacters);
        auto *copy = static_cast<char *>(kvMalloc(uint32_t(text.size() + 1)));
        if (copy == nullptr)
            return nullptr;
        std::memcpy(copy, text.c_str(), text.size() + 1);
        if (out != nullptr)
            *out = copy;
        return copy;
    } catch (...) {
        return nullptr;
    }
}
