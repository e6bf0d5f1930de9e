// k5PrintableText: the escaping of texts from outside, for programs.
#include "krb5/core/export_guard.h"
#include "krb5/core/printable.h"

#include <kavtec/kvkrb5.h>

#include <cstring>

extern "C" KVKRB5_API int32_t k5PrintableText(const char *text, uint32_t length, char **out) noexcept
{
    if (out == nullptr)
        return 113;
    *out = nullptr;
    if (text == nullptr && length != 0)
        return 113;
    return kavtec::krb5::guardedExport([&] {
        const std::string shown = kavtec::krb5::printableText(std::string_view(text != nullptr ? text : "", length));
        if (shown.size() >= UINT32_MAX)
            return 101;
        auto *copy = static_cast<char *>(k5Malloc(uint32_t(shown.size() + 1)));
        if (copy == nullptr)
            return 101;
        std::memcpy(copy, shown.c_str(), shown.size() + 1);
        *out = copy;
        return 0;
    });
}
