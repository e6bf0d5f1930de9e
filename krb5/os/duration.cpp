// Durations written as "1d2h30m" and plain decimal text.
#include <kavtec/kvkrb5.h>

#include "krb5/core/export_guard.h"
#include "krb5/core/messages.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kUnitLetters = K5_TEXT_UNIT_LETTERS; // "wdhms"
// "%ldw" ... "%lds"
constexpr int32_t kPartFormats[5] = {K5_TEXT_WEEKS, K5_TEXT_DAYS, K5_TEXT_HOURS, K5_TEXT_MINUTES, K5_TEXT_SECONDS};
constexpr uint32_t kUnitSeconds[6] = {7 * 86400, 86400, 3600, 60, 1, 3600}; // the last: no unit = hours
constexpr size_t kMaxText = 38;

std::string unitLetters()
{
    const char *letters = kavtec::krb5::messageText(kUnitLetters);
    return letters ? letters : "wdhms";
}

// One part of a duration text into part: its format from the message
// table ("%ldw" ...) with the count in place of its "%ld", cut to fit.
// The count is put in here rather than by printf, so that no text of the
// table can make it read an argument it was not given.
size_t writePart(char (&part)[24], const char *format, long count, char unit)
{
    char digits[24]; // room for any long
    const std::string_view number(digits, size_t(std::to_chars(digits, std::end(digits), count).ptr - digits));
    // Without a table text: the count and the unit letter.
    std::string_view before, after(&unit, 1);
    bool withCount = true;
    if (format) {
        const std::string_view text(format);
        const size_t at = text.find("%ld");
        withCount = at != std::string_view::npos;
        before = withCount ? text.substr(0, at) : text;
        after = withCount ? text.substr(at + 3) : std::string_view();
    }
    size_t n = 0;
    auto put = [&](std::string_view piece) {
        const size_t take = std::min(sizeof part - 1 - n, piece.size());
        std::memcpy(part + n, piece.data(), take);
        n += take;
    };
    put(before);
    if (withCount)
        put(number);
    put(after);
    part[n] = '\0';
    return n;
}

} // namespace

extern "C" {

KVKRB5_API int32_t k5osConvTime(const char *text) noexcept
{
    return kavtec::krb5::guardedValue<int32_t>(0, [&]() -> int32_t {
        if (text == nullptr)
            return 0;
        const std::string letters = unitLetters();
        // Unsigned arithmetic: an absurd text wraps instead of overflowing.
        uint32_t total = 0;
        const char *p = text;
        do {
            uint32_t n = 0;
            while (*p >= '0' && *p <= '9')
                n = n * 10 + uint32_t(*p++ - '0');
            size_t unit = 5;
            if (*p != '\0') {
                const char c = char(std::tolower(static_cast<unsigned char>(*p)));
                const size_t at = letters.find(c);
                if (at != std::string::npos && at < 5)
                    unit = at;
                ++p;
            }
            total += n * kUnitSeconds[unit];
        } while (*p != '\0');
        return int32_t(total);
    });
}

KVKRB5_API int32_t k5osConvTimeToStr(int32_t seconds, char **out) noexcept
{
    if (out == nullptr)
        return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    char text[kMaxText] = {};
    size_t used = 0;
    long rest = seconds;
    for (int i = 0; i < 5; ++i) {
        const long count = rest / long(kUnitSeconds[i]);
        rest %= long(kUnitSeconds[i]);
        if (count == 0)
            continue;
        char part[24];
        const size_t n = writePart(part, kavtec::krb5::messageText(kPartFormats[i]), count, "wdhms"[i]);
        if (used + n >= kMaxText)
            break;
        std::memcpy(text + used, part, n);
        used += n;
    }
    auto *copy = static_cast<char *>(kvMalloc(uint32_t(used + 1)));
    if (copy == nullptr)
        return K5_E_NO_MEMORY;
    std::memcpy(copy, text, used + 1);
    *out = copy;
    return 0;
}

KVKRB5_API uint32_t k5osStrToDword(const char *text) noexcept
{
    uint32_t value = 0;
    for (const char *p = text; p != nullptr && *p != '\0'; ++p)
        value = value * 10 + uint32_t(*p - '0');
    return value;
}

} // extern "C"
